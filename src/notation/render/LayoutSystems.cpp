// Pass 3 of the layout: columns broken into systems.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

// ---------------------------------------------------------------------------
// Pass 3: systems

void Engraver::breakSystems()
{
    m_systems.clear();
    if (m_columns.empty())
        return;
    const double width = std::max(10 * SP, m_format.width - m_format.marginLeft - m_format.marginRight);
    auto incrementOf = [&](size_t i, bool firstInSystem) {
        const Column& c = m_columns[i];
        double inc = 0;
        if (!firstInSystem) {
            const Column& p = m_columns[i - 1];
            inc += p.space;
            if (c.bar != BarType::None)
                inc += 1.2 * SP;
        }
        // At a system start the changes are part of the system's header.
        return inc + (firstInSystem ? c.leftWidth - c.changesWidth : c.leftWidth);
    };
    size_t start = 0;
    double used = 0;
    double headerW = 0;
    for (size_t s = 0; s < m_staves.size(); ++s)
        headerW = std::max(headerW, headerWidth(int(s), Rational(0), true));
    used = headerW;
    size_t lastBreakable = 0; // a column with a bar before it
    bool newPage = false;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const bool first = i == start;
        if (!first && m_columns[i].breakBefore) {
            m_systems.push_back({ start, i - 1, newPage });
            newPage = m_columns[i].pageBefore;
            start = i;
            headerW = 0;
            for (size_t s = 0; s < m_staves.size(); ++s)
                headerW = std::max(headerW, headerWidth(int(s), m_columns[i].date, meterChangeAt(m_columns[i].date)));
            used = headerW + incrementOf(i, true);
            lastBreakable = i;
            continue;
        }
        const double inc = incrementOf(i, first);
        const bool endOnly = m_columns[i].groups.empty() && m_columns[i].graces.empty();
        if (!first && used + inc + m_columns[i].rightWidth > width && !endOnly) {
            size_t brk = lastBreakable > start ? lastBreakable : i;
            m_systems.push_back({ start, brk - 1, newPage });
            newPage = false;
            start = brk;
            headerW = 0;
            for (size_t s = 0; s < m_staves.size(); ++s)
                headerW = std::max(headerW, headerWidth(int(s), m_columns[brk].date, meterChangeAt(m_columns[brk].date)));
            used = headerW;
            for (size_t k = brk; k <= i; ++k)
                used += incrementOf(k, k == brk);
            lastBreakable = m_columns[i].bar != BarType::None ? i : start;
            continue;
        }
        used += inc;
        if (m_columns[i].bar != BarType::None && !first)
            lastBreakable = i;
    }
    m_systems.push_back({ start, m_columns.size() - 1, newPage });
    // A system made only of the closing bar joins the previous one.
    if (m_systems.size() > 1) {
        const System& s = m_systems.back();
        bool empty = true;
        for (size_t i = s.first; i <= s.last; ++i)
            if (!m_columns[i].groups.empty() || !m_columns[i].graces.empty())
                empty = false;
        if (empty) {
            m_systems[m_systems.size() - 2].last = s.last;
            m_systems.pop_back();
        }
    }
}

} // namespace layout
} // namespace gmn
