// Pass 5 of the layout: systems stacked into pages, with the time maps.
#include "notation/render/LayoutContext.h"

#include <algorithm>
#include <cmath>

namespace gmn {
namespace layout {

void Engraver::finishPages()
{
    const double contentBottom = m_format.height - m_format.marginBottom;
    GrPage page;
    double y = m_format.marginTop;
    std::vector<GrPage> pages;
    const size_t nv = m_ar.voices.size();
    m_places.assign(nv, {});
    for (size_t v = 0; v < nv; ++v)
        m_places[v].assign(m_ar.voices[v].events.size(), EventPlace());
    m_staffEntries.assign(m_out.size() + 1, {});
    auto newPage = [&]() {
        GrPage p;
        p.voiceMaps.resize(nv);
        p.staffMaps.resize(m_staves.size());
        return p;
    };
    page = newPage();
    bool pageEmpty = true;
    // Title and composer above the first system.
    for (const TextMark& t : m_texts) {
        if (t.text.isEmpty())
            continue;
        GrItem it;
        it.kind = GrItem::Text;
        it.text = t.text;
        it.textSize = t.kind == 0 ? 3.2 * SP : 1.8 * SP;
        const double width = m_format.width - m_format.marginLeft - m_format.marginRight;
        if (t.kind == 0) {
            it.align = 0;
            it.pos = QPointF(m_format.marginLeft + width / 2, y + it.textSize * 0.8);
            y += it.textSize * 1.3;
        } else {
            it.align = 1;
            it.pos = QPointF(m_format.marginLeft + width, y + it.textSize * 0.8);
            y += it.textSize * 1.3;
        }
        page.items.push_back(it);
        pageEmpty = false;
    }
    const double gap = std::max(1.0, m_settings.systemsDistance);
    double prevBottom = -1;
    for (size_t si = 0; si < m_out.size(); ++si) {
        SystemOut& so = m_out[si];
        const bool forced = m_systems[si].newPage;
        double originY = (prevBottom < 0 ? y : prevBottom + gap) - so.top;
        if (!pageEmpty && (forced || originY + so.bottom > contentBottom) && prevBottom >= 0) {
            pages.push_back(std::move(page));
            page = newPage();
            originY = m_format.marginTop - so.top;
        }
        for (GrItem& it : so.items) {
            translateItem(it, 0, originY);
            page.items.push_back(std::move(it));
        }
        prevBottom = originY + so.bottom;
        pageEmpty = false;
        for (int gi : so.groups)
            for (QRectF& r : m_groups[size_t(gi)].headRect)
                r.translate(0, originY);
        // Where each event went: its page, its box and the staff band of its column.
        const int pageIndex = int(pages.size());
        for (int gi : so.groups) {
            const Group& g = m_groups[size_t(gi)];
            if (g.empty || g.column < 0)
                continue;
            const StaffInfo& st = m_staves[size_t(g.staff)];
            const double top = originY + so.staffTop[size_t(g.staff)] + (st.lines == 1 ? SP : 0);
            const double bottom = originY + so.staffTop[size_t(g.staff)] + (st.lines == 1 ? 3 * SP : 4 * SP);
            const Column& c = m_columns[size_t(g.column)];
            double xEnd = so.x1;
            if (size_t(g.column) + 1 <= m_systems[si].last && m_columns[size_t(g.column) + 1].x > c.x)
                xEnd = m_columns[size_t(g.column) + 1].x;
            const double xStart = g.grace ? g.x : c.x;
            const QRectF band(QPointF(xStart, top), QPointF(std::max(xEnd, xStart + 1), bottom));
            QRectF all;
            for (const QRectF& hr : g.headRect)
                all = all.isNull() ? hr : all.united(hr);
            std::vector<EventPlace>& places = m_places[size_t(g.voice)];
            for (size_t k = 0; k < g.events.size() && k < g.headRect.size(); ++k)
                places[size_t(g.events[k])] = { pageIndex, g.headRect[k], band };
            // Chord members drawn together with another one share the group's box.
            const ArVoice& voice = m_ar.voices[size_t(g.voice)];
            const ArEvent& lead = voice.events[size_t(g.events[0])];
            if (lead.chord >= 0 && size_t(lead.chord) < voice.chords.size()) {
                const ArChord& ch = voice.chords[size_t(lead.chord)];
                for (int k = ch.first; k < ch.first + ch.count && size_t(k) < voice.events.size(); ++k)
                    if (places[size_t(k)].page < 0 && voice.events[size_t(k)].chord == lead.chord)
                        places[size_t(k)] = { pageIndex, all, band };
            }
        }
    }
    pages.push_back(std::move(page));

    // Maps: the time map of each voice, in its order, with the boxes of the
    // layout. An event without a drawing of its own (none is expected) takes
    // an empty box after the previous one so that no entry is lost.
    for (size_t v = 0; v < nv; ++v) {
        EventPlace last { 0, QRectF(m_format.marginLeft, m_format.marginTop, 0, 0), QRectF() };
        for (const VoiceMapEntry& e : voiceTimeMap(m_ar, int(v))) {
            EventPlace place = e.event >= 0 && size_t(e.event) < m_places[v].size() ? m_places[v][size_t(e.event)]
                                                                                     : EventPlace();
            if (place.page < 0 || size_t(place.page) >= pages.size()) {
                place = last;
                place.head = QRectF(last.head.topRight(), QSizeF(0, last.head.height()));
            }
            last = place;
            GrPage& pg = pages[size_t(place.page)];
            pg.voiceMaps[v].push_back({ e.segment, place.head });
            const int staff = m_voiceStaff[v];
            if (!place.band.isNull())
                m_staffEntries[size_t(place.page)].push_back({ staff, e.segment, place.band });
        }
    }
    // Staff maps: the bands of the staff's events in time order.
    for (size_t pi = 0; pi < pages.size() && pi < m_staffEntries.size(); ++pi) {
        auto& list = m_staffEntries[pi];
        std::stable_sort(list.begin(), list.end(), [](const StaffEntry& a, const StaffEntry& b) {
            return a.staff != b.staff ? a.staff < b.staff : a.segment.start < b.segment.start;
        });
        for (const StaffEntry& se : list)
            pages[pi].staffMaps[size_t(se.staff)].push_back({ se.segment, se.band });
    }

    // Page sizes.
    for (GrPage& p : pages) {
        if (!m_resize) {
            p.size = QSizeF(m_format.width, m_format.height);
            continue;
        }
        double right = m_format.marginLeft, bottom = m_format.marginTop;
        for (const GrItem& it : p.items) {
            const QRectF b = itemBounds(it);
            right = std::max(right, b.right());
            bottom = std::max(bottom, b.bottom());
        }
        p.size = QSizeF(std::ceil(right + m_format.marginRight), std::ceil(bottom + m_format.marginBottom));
    }
    m_gr->pages = std::move(pages);
}

} // namespace layout
} // namespace gmn
