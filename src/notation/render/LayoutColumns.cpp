// Pass 2 of the layout: time columns with their natural spacing.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

// ---------------------------------------------------------------------------
// Pass 2: columns

void Engraver::buildColumns()
{
    std::map<Rational, Column> cols;
    for (size_t gi = 0; gi < m_groups.size(); ++gi) {
        Group& g = m_groups[gi];
        Column& c = cols[g.start];
        c.date = g.start;
        if (g.grace)
            c.graces.push_back(int(gi));
        else
            c.groups.push_back(int(gi));
    }
    for (size_t s = 0; s < m_staves.size(); ++s) {
        for (const auto& b : m_staves[s].bars) {
            Column& c = cols[b.first];
            c.date = b.first;
            c.bar = std::max(c.bar, b.second);
        }
        for (const StaffChange& ch : m_staves[s].changes) {
            if (ch.date.isZero())
                continue;
            Column& c = cols[ch.date];
            c.date = ch.date;
            c.changes.push_back({ int(s), ch });
        }
    }
    // The final bar at the end of the music.
    const Rational end = m_ar.duration;
    if (!m_groups.empty()) {
        Column& c = cols[end];
        c.date = end;
        if (c.bar == BarType::None || c.bar == BarType::Single)
            c.bar = BarType::End;
    }
    for (const Rational& d : m_systemBreaks)
        if (d > Rational(0) && cols.count(d))
            cols[d].breakBefore = true;
    for (const Rational& d : m_pageBreaks)
        if (d > Rational(0) && cols.count(d))
            cols[d].breakBefore = cols[d].pageBefore = true;

    // The reference duration of the spacing: short enough to cover most notes,
    // but a few ornamental short notes do not stretch the whole score.
    if (!m_durations.empty()) {
        std::sort(m_durations.begin(), m_durations.end());
        m_shortest = min(Rational(1, 8), m_durations[m_durations.size() / 12]);
    }
    m_columns.clear();
    for (auto& kv : cols)
        m_columns.push_back(kv.second);

    const double spring = std::clamp(m_settings.spring, 0.2, 10.0) / 1.1;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column& c = m_columns[i];
        double left = 0, right = 0;
        for (int gi : c.groups) {
            Group& g = m_groups[size_t(gi)];
            g.column = int(i);
            if (g.empty)
                continue;
            const char16_t head = g.rest ? glyph::RestQuarter : glyph::NoteheadBlack;
            double w = glyphWidth(head);
            if (g.dd.base >= Rational(1))
                w = glyphWidth(glyph::NoteheadWhole);
            // Accidental columns and seconds in chords.
            int accCount = 0;
            for (int a : g.acc)
                if (a != kNoAccidental)
                    ++accCount;
            if (accCount)
                left = std::max(left, std::min(3, accCount) * 1.2 * SP + 0.2 * SP);
            bool second = false;
            for (size_t k = 1; k < g.pos.size(); ++k)
                if (g.pos[k] - g.pos[k - 1] == 1)
                    second = true;
            double r = w * (second ? 2 : 1);
            if (g.dots)
                r += (0.5 + 0.5 * g.dots) * SP;
            if (g.flags && g.beam < 0 && !g.rest)
                r += 0.8 * SP;
            right = std::max(right, r);
            if (second)
                left = std::max(left, w);
        }
        if (!c.graces.empty())
            left += double(c.graces.size()) * 1.4 * SP + 0.4 * SP;
        // Changes of clef, key and meter stand one after the other on each staff.
        std::stable_sort(c.changes.begin(), c.changes.end(),
                         [](const auto& a, const auto& b) { return a.second.kind < b.second.kind; });
        std::map<int, double> perStaff;
        for (const auto& ch : c.changes)
            perStaff[ch.first] += changeWidth(ch.second);
        double changes = 0;
        for (const auto& w : perStaff)
            changes = std::max(changes, w.second);
        c.leftWidth = left + changes;
        c.changesWidth = changes;
        c.rightWidth = right;
        Rational dt = i + 1 < m_columns.size() ? Rational(0) : Rational(0);
        if (i + 1 < m_columns.size())
            dt = m_columns[i + 1].date - c.date;
        else if (!c.groups.empty())
            dt = m_groups[size_t(c.groups[0])].duration;
        c.space = c.groups.empty() ? 0 : durationSpace(dt, m_shortest) * SP * spring;
        if (!c.groups.empty())
            c.space = std::max(c.space, right + 0.6 * SP);
    }
}

} // namespace layout
} // namespace gmn
