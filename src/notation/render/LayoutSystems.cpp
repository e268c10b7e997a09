// Pass 3 of the layout: the columns broken greedily into systems that fit the writable width,
// preferably at bars, and where the text asks for a new system or page.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

// The width column `index` adds to a system: the space after the previous column, a bar, and
// the room left of its notes (at a system start the changes are part of the system's header).
double columnIncrement(const LayoutContext& context, size_t index, bool firstInSystem)
{
    const Column& column = context.columns[index];
    double increment = 0;
    if (!firstInSystem) {
        increment += context.columns[index - 1].space;
        if (column.bar != BarType::None)
            increment += 1.2 * kSpace;
    }
    return increment + (firstInSystem ? column.leftWidth - column.changesWidth : column.leftWidth);
}

double headerAt(const LayoutContext& context, const Column& column)
{
    return systemHeaderWidth(context, column.date, meterChangeAt(context, column.date));
}

} // namespace

void breakSystems(LayoutContext& context)
{
    std::vector<System>& systems = context.systems;
    const std::vector<Column>& columns = context.columns;
    systems.clear();
    if (columns.empty())
        return;
    const double width = context.writableWidth();
    size_t start = 0;
    double used = systemHeaderWidth(context, Rational(0), true);
    size_t lastBreakable = 0; // a column with a bar before it
    bool newPage = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const bool first = i == start;
        if (!first && columns[i].breakBefore) {
            systems.push_back({start, i - 1, newPage});
            newPage = columns[i].pageBefore;
            start = i;
            used = headerAt(context, columns[i]) + columnIncrement(context, i, true);
            lastBreakable = i;
            continue;
        }
        const double increment = columnIncrement(context, i, first);
        if (!first && used + increment + columns[i].rightWidth > width && columns[i].hasNotes()) {
            const size_t breakAt = lastBreakable > start ? lastBreakable : i;
            systems.push_back({start, breakAt - 1, newPage});
            newPage = false;
            start = breakAt;
            used = headerAt(context, columns[breakAt]);
            for (size_t k = breakAt; k <= i; ++k)
                used += columnIncrement(context, k, k == breakAt);
            lastBreakable = columns[i].bar != BarType::None ? i : start;
            continue;
        }
        used += increment;
        if (columns[i].bar != BarType::None && !first)
            lastBreakable = i;
    }
    systems.push_back({start, columns.size() - 1, newPage});
    // A system made only of the closing bar joins the previous one.
    if (systems.size() > 1) {
        const System& last = systems.back();
        bool empty = true;
        for (size_t i = last.first; i <= last.last; ++i)
            if (columns[i].hasNotes())
                empty = false;
        if (empty) {
            systems[systems.size() - 2].last = last.last;
            systems.pop_back();
        }
    }
}

} // namespace layout
} // namespace gmn
