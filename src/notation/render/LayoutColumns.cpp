// Pass 2 of the layout: the groups of all voices merged into time columns, with the room each
// column needs and its natural duration space.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

// Columns by date: groups, bars, changes of clef, key and meter, and the breaks the text asks for.
std::vector<Column> collectColumns(const LayoutContext& context)
{
    std::map<Rational, Column> columns;
    for (size_t index = 0; index < context.groups.size(); ++index) {
        const NoteGroup& g = context.groups[index];
        Column& column = columns[g.start];
        column.date = g.start;
        if (g.grace)
            column.graces.push_back(int(index));
        else
            column.groups.push_back(int(index));
    }
    for (size_t s = 0; s < context.staves.size(); ++s) {
        for (const auto& bar : context.staves[s].bars) {
            Column& column = columns[bar.first];
            column.date = bar.first;
            column.bar = std::max(column.bar, bar.second);
        }
        for (const StaffChange& change : context.staves[s].changes) {
            if (change.date.isZero())
                continue;
            Column& column = columns[change.date];
            column.date = change.date;
            column.changes.push_back({int(s), change});
        }
    }
    // The final bar at the end of the music.
    const Rational end = context.score.duration;
    if (!context.groups.empty()) {
        Column& column = columns[end];
        column.date = end;
        if (column.bar == BarType::None || column.bar == BarType::Single)
            column.bar = BarType::End;
    }
    for (const Rational& date : context.systemBreaks)
        if (date > Rational(0) && columns.count(date))
            columns[date].breakBefore = true;
    for (const Rational& date : context.pageBreaks)
        if (date > Rational(0) && columns.count(date))
            columns[date].breakBefore = columns[date].pageBefore = true;

    std::vector<Column> out;
    out.reserve(columns.size());
    for (auto& entry : columns)
        out.push_back(entry.second);
    return out;
}

// The reference duration of the spacing: short enough to cover most notes, but a few
// ornamental short notes do not stretch the whole score.
Rational referenceDuration(std::vector<Rational>& durations, const Rational& fallback)
{
    if (durations.empty())
        return fallback;
    std::sort(durations.begin(), durations.end());
    return min(Rational(1, 8), durations[durations.size() / 12]);
}

// The room a column needs left and right of its notes' x, and its duration space.
void measureColumn(LayoutContext& context, size_t index, double spring)
{
    Column& column = context.columns[index];
    double left = 0, right = 0;
    for (int groupIndex : column.groups) {
        NoteGroup& g = context.groups[size_t(groupIndex)];
        g.column = int(index);
        if (g.empty)
            continue;
        const char16_t head = g.rest ? glyph::RestQuarter : glyph::NoteheadBlack;
        double width = context.glyphWidth(head);
        if (g.displayed.base >= Rational(1))
            width = context.glyphWidth(glyph::NoteheadWhole);
        // Accidental columns and seconds in chords.
        int accidentals = 0;
        for (int accidental : g.accidentals)
            if (accidental != kNoAccidental)
                ++accidentals;
        if (accidentals)
            left = std::max(left, std::min(3, accidentals) * 1.2 * kSpace + 0.2 * kSpace);
        bool second = false;
        for (size_t k = 1; k < g.positions.size(); ++k)
            if (g.positions[k] - g.positions[k - 1] == 1)
                second = true;
        double extent = width * (second ? 2 : 1);
        if (g.dots)
            extent += (0.5 + 0.5 * g.dots) * kSpace;
        if (g.flags && g.beam < 0 && !g.rest)
            extent += 0.8 * kSpace;
        right = std::max(right, extent);
        if (second)
            left = std::max(left, width);
    }
    if (!column.graces.empty())
        left += double(column.graces.size()) * 1.4 * kSpace + 0.4 * kSpace;
    // Changes of clef, key and meter stand one after the other on each staff.
    std::stable_sort(column.changes.begin(), column.changes.end(),
                     [](const auto& a, const auto& b) { return a.second.kind < b.second.kind; });
    std::map<int, double> perStaff;
    for (const auto& change : column.changes)
        perStaff[change.first] += staffChangeWidth(context, change.second);
    double changes = 0;
    for (const auto& width : perStaff)
        changes = std::max(changes, width.second);
    column.leftWidth = left + changes;
    column.changesWidth = changes;
    column.rightWidth = right;
    Rational step(0);
    if (index + 1 < context.columns.size())
        step = context.columns[index + 1].date - column.date;
    else if (!column.groups.empty())
        step = context.groups[size_t(column.groups[0])].duration;
    column.space = column.groups.empty() ? 0 : durationSpace(step, context.shortest) * kSpace * spring;
    if (!column.groups.empty())
        column.space = std::max(column.space, right + 0.6 * kSpace);
}

} // namespace

void buildColumns(LayoutContext& context)
{
    context.columns = collectColumns(context);
    context.shortest = referenceDuration(context.durations, context.shortest);
    const double spring = std::clamp(context.settings.spring, 0.2, 10.0) / 1.1;
    for (size_t i = 0; i < context.columns.size(); ++i)
        measureColumn(context, i, spring);
}

} // namespace layout
} // namespace gmn
