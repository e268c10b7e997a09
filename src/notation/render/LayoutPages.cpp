// Pass 5 of the layout: the title and composer, then the systems stacked into pages; where each
// event went, and from that the time maps of the voices and staves; the page sizes.
#include "notation/render/LayoutContext.h"

#include <algorithm>
#include <cmath>

namespace gmn {
namespace layout {

namespace {

// Where an event was drawn: its page, the box of its head and the staff band of its column.
struct EventPlace {
    int page = -1;
    QRectF head;
    QRectF band;
};

struct StaffMapEntry {
    int staff = 0;
    TimeSegment segment;
    QRectF band;
};

class PageBuilder {
public:
    explicit PageBuilder(LayoutContext& context)
        : m_context(context), m_format(context.format), m_voiceCount(context.score.voices.size())
    {
    }

    void build()
    {
        m_places.assign(m_voiceCount, {});
        for (size_t v = 0; v < m_voiceCount; ++v)
            m_places[v].assign(m_context.score.voices[v].events.size(), EventPlace());
        m_staffEntries.assign(m_context.engraved.size() + 1, {});
        m_page = newPage();
        double y = placeTexts();
        placeSystems(y);
        buildVoiceMaps();
        buildStaffMaps();
        sizePages();
        m_context.pages = std::move(m_pages);
    }

private:
    GrPage newPage() const
    {
        GrPage page;
        page.voiceMaps.resize(m_voiceCount);
        page.staffMaps.resize(m_context.staves.size());
        return page;
    }
    double placeTexts();
    void placeSystems(double y);
    void recordPlaces(const EngravedSystem& system, const System& range, double originY);
    void buildVoiceMaps();
    void buildStaffMaps();
    void sizePages();

    LayoutContext& m_context;
    const PageFormat& m_format;
    const size_t m_voiceCount;
    std::vector<GrPage> m_pages; // the finished pages
    GrPage m_page;               // the page being filled
    bool m_pageEmpty = true;
    std::vector<std::vector<EventPlace>> m_places;          // [voice][event]
    std::vector<std::vector<StaffMapEntry>> m_staffEntries; // [page]
};

// Title and composer above the first system; returns the y below them.
double PageBuilder::placeTexts()
{
    double y = m_format.marginTop;
    for (const TextMark& mark : m_context.texts) {
        if (mark.text.isEmpty())
            continue;
        GrItem item;
        item.kind = GrItem::Text;
        item.text = mark.text;
        const bool title = mark.kind == TextMarkKind::Title;
        item.textSize = title ? 3.2 * kSpace : 1.8 * kSpace;
        const double width = m_format.width - m_format.marginLeft - m_format.marginRight;
        if (title) {
            item.align = GrItem::Align::Centre;
            item.pos = QPointF(m_format.marginLeft + width / 2, y + item.textSize * 0.8);
        } else {
            item.align = GrItem::Align::Right;
            item.pos = QPointF(m_format.marginLeft + width, y + item.textSize * 0.8);
        }
        y += item.textSize * 1.3;
        m_page.items.push_back(item);
        m_pageEmpty = false;
    }
    return y;
}

// Systems one below the other, a new page when the next one does not fit or the text asks.
void PageBuilder::placeSystems(double y)
{
    const double contentBottom = m_format.height - m_format.marginBottom;
    const double gap = std::max(1.0, m_context.settings.systemsDistance);
    double previousBottom = -1;
    for (size_t index = 0; index < m_context.engraved.size(); ++index) {
        EngravedSystem& system = m_context.engraved[index];
        const bool forced = m_context.systems[index].newPage;
        double originY = (previousBottom < 0 ? y : previousBottom + gap) - system.top;
        if (!m_pageEmpty && (forced || originY + system.bottom > contentBottom) && previousBottom >= 0) {
            m_pages.push_back(std::move(m_page));
            m_page = newPage();
            originY = m_format.marginTop - system.top;
        }
        for (GrItem& item : system.items) {
            translateItem(item, 0, originY);
            m_page.items.push_back(std::move(item));
        }
        previousBottom = originY + system.bottom;
        m_pageEmpty = false;
        for (int groupIndex : system.groups)
            for (QRectF& rect : m_context.groups[size_t(groupIndex)].headRects)
                rect.translate(0, originY);
        recordPlaces(system, m_context.systems[index], originY);
    }
    m_pages.push_back(std::move(m_page));
}

// Where each event of a system went: its page, its box and the staff band of its column.
void PageBuilder::recordPlaces(const EngravedSystem& system, const System& range, double originY)
{
    const int pageIndex = int(m_pages.size());
    const std::vector<Column>& columns = m_context.columns;
    for (int index : system.groups) {
        const NoteGroup& g = m_context.groups[size_t(index)];
        if (g.empty || g.column < 0)
            continue;
        const StaffInfo& staff = m_context.staves[size_t(g.staff)];
        const double staffTop = system.staffTops[size_t(g.staff)];
        const double top = originY + staffTop + (staff.lines == 1 ? kSpace : 0);
        const double bottom = originY + staffTop + (staff.lines == 1 ? 3 * kSpace : 4 * kSpace);
        const Column& column = columns[size_t(g.column)];
        double xEnd = system.right;
        if (size_t(g.column) + 1 <= range.last && columns[size_t(g.column) + 1].x > column.x)
            xEnd = columns[size_t(g.column) + 1].x;
        const double xStart = g.grace ? g.x : column.x;
        const QRectF band(QPointF(xStart, top), QPointF(std::max(xEnd, xStart + 1), bottom));
        QRectF all;
        for (const QRectF& head : g.headRects)
            all = all.isNull() ? head : all.united(head);
        std::vector<EventPlace>& places = m_places[size_t(g.voice)];
        for (size_t k = 0; k < g.events.size() && k < g.headRects.size(); ++k)
            places[size_t(g.events[k])] = {pageIndex, g.headRects[k], band};
        // Chord members drawn together with another one share the group's box.
        const ArVoice& voice = m_context.score.voices[size_t(g.voice)];
        const ArEvent& lead = voice.events[size_t(g.events[0])];
        if (lead.chord >= 0 && size_t(lead.chord) < voice.chords.size()) {
            const ArChord& chord = voice.chords[size_t(lead.chord)];
            for (int k = chord.first; k < chord.first + chord.count && size_t(k) < voice.events.size(); ++k)
                if (places[size_t(k)].page < 0 && voice.events[size_t(k)].chord == lead.chord)
                    places[size_t(k)] = {pageIndex, all, band};
        }
    }
}

// The time map of each voice, in its order, with the boxes of the layout. An event without a
// drawing of its own (none is expected) takes an empty box after the previous one so that no
// entry is lost.
void PageBuilder::buildVoiceMaps()
{
    for (size_t v = 0; v < m_voiceCount; ++v) {
        EventPlace last{0, QRectF(m_format.marginLeft, m_format.marginTop, 0, 0), QRectF()};
        for (const VoiceMapEntry& entry : voiceTimeMap(m_context.score, int(v))) {
            EventPlace place = entry.event >= 0 && size_t(entry.event) < m_places[v].size()
                                   ? m_places[v][size_t(entry.event)]
                                   : EventPlace();
            if (place.page < 0 || size_t(place.page) >= m_pages.size()) {
                place = last;
                place.head = QRectF(last.head.topRight(), QSizeF(0, last.head.height()));
            }
            last = place;
            GrPage& page = m_pages[size_t(place.page)];
            page.voiceMaps[v].push_back({entry.segment, place.head});
            if (!place.band.isNull())
                m_staffEntries[size_t(place.page)].push_back({m_context.voiceStaves[v], entry.segment, place.band});
        }
    }
}

// The staff maps: the bands of the staff's events in time order.
void PageBuilder::buildStaffMaps()
{
    for (size_t pageIndex = 0; pageIndex < m_pages.size() && pageIndex < m_staffEntries.size(); ++pageIndex) {
        std::vector<StaffMapEntry>& entries = m_staffEntries[pageIndex];
        std::stable_sort(entries.begin(), entries.end(), [](const StaffMapEntry& a, const StaffMapEntry& b) {
            return a.staff != b.staff ? a.staff < b.staff : a.segment.start < b.segment.start;
        });
        for (const StaffMapEntry& entry : entries)
            m_pages[pageIndex].staffMaps[size_t(entry.staff)].push_back({entry.segment, entry.band});
    }
}

// The page format's size, or the music plus the margins.
void PageBuilder::sizePages()
{
    for (GrPage& page : m_pages) {
        if (!m_context.resizePages) {
            page.size = QSizeF(m_format.width, m_format.height);
            continue;
        }
        double right = m_format.marginLeft, bottom = m_format.marginTop;
        for (const GrItem& item : page.items) {
            const QRectF bounds = itemBounds(item);
            right = std::max(right, bounds.right());
            bottom = std::max(bottom, bounds.bottom());
        }
        page.size = QSizeF(std::ceil(right + m_format.marginRight), std::ceil(bottom + m_format.marginBottom));
    }
}

} // namespace

void buildPages(LayoutContext& context)
{
    PageBuilder(context).build();
}

} // namespace layout
} // namespace gmn
