// Pass 4 of the layout: each system is justified to the writable width and engraved staff by
// staff (staff lines, bars, changes, note groups, beams, ties, slurs and tuplets), then its
// staves are stacked.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

using Items = std::vector<GrItem>;

// Vertical extent of the bar lines of a staff (a one-line staff gets bars one space each side).
double barTop(const StaffInfo& staff, double top)
{
    return staff.lines == 1 ? LayoutContext::yOf(top, 4) - kSpace : LayoutContext::yOf(top, 8);
}

double barBottom(const StaffInfo& staff, double top)
{
    return staff.lines == 1 ? LayoutContext::yOf(top, 4) + kSpace : LayoutContext::yOf(top, 0);
}

// Places the columns of a system from `left` with the duration spaces stretched by `stretch`
// (the fixed parts do not stretch) and returns where the system's music ends.
double placeColumns(LayoutContext& context, size_t first, size_t last, double left, double header, double stretch)
{
    double x = left + header;
    for (size_t i = first; i <= last; ++i) {
        Column& column = context.columns[i];
        if (i > first) {
            const Column& previous = context.columns[i - 1];
            const double minimumGap = previous.rightWidth + 0.5 * kSpace;
            const double gap = std::max(minimumGap, previous.space * stretch);
            if (column.bar != BarType::None) {
                const double before = std::max(minimumGap + 0.2 * kSpace, gap - 0.1 * kSpace);
                column.barX = x + before;
                x = column.barX + 1.2 * kSpace;
                if (!column.hasNotes())
                    x = column.barX;
            } else {
                x += gap;
            }
        }
        x += i == first ? column.leftWidth - column.changesWidth : column.leftWidth;
        column.x = x;
    }
    const Column& lastColumn = context.columns[last];
    double end = lastColumn.x;
    if (lastColumn.hasNotes())
        end += std::max(lastColumn.rightWidth + 0.5 * kSpace, lastColumn.space * stretch);
    return end;
}

// The stretch that fills the width (the end grows monotonically with the stretch).
double justifyingStretch(LayoutContext& context, size_t first, size_t last, double left, double header, double width)
{
    double low = 1.0, high = 1.0;
    while (placeColumns(context, first, last, left, header, high) - left < width && high < 64)
        high *= 2;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const double middle = (low + high) / 2;
        if (placeColumns(context, first, last, left, header, middle) - left < width)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Engraves one staff of a system.
class StaffEngraver {
public:
    StaffEngraver(LayoutContext& context, int staff, size_t first, size_t last, double left, double right)
        : m_context(context),
          m_staffIndex(staff),
          m_staff(context.staves[size_t(staff)]),
          m_first(first),
          m_last(last),
          m_left(left),
          m_right(right)
    {
    }

    void engrave(Items& out)
    {
        drawStaffLines(out);
        drawBarsAndChanges(out);
        placeGroups();
        Items beamItems;
        engraveBeams(beamItems);
        for (int index : m_groups)
            engraveGroup(m_context, m_context.groups[size_t(index)], kTop, m_staff, out);
        out.insert(out.end(), beamItems.begin(), beamItems.end());
        const std::set<int> groupSet(m_groups.begin(), m_groups.end());
        const StaffSpan span{m_groups, groupSet, kTop, m_left, m_right};
        engraveTies(m_context, span, out);
        engraveSlurs(m_context, span, out);
        engraveTuplets(m_context, span, out);
    }

private:
    static constexpr double kTop = 0; // staves are engraved in their own frame, then stacked

    double lineThickness() const { return m_context.font.engraving("staffLineThickness", 0.13) * kSpace; }
    void drawStaffLines(Items& out) const;
    void drawBarsAndChanges(Items& out) const;
    void drawBar(BarType type, double x, Items& out) const;
    void placeGroups();
    void engraveBeams(Items& out);

    LayoutContext& m_context;
    const int m_staffIndex;
    const StaffInfo& m_staff;
    const size_t m_first, m_last; // column range
    const double m_left, m_right;
    std::vector<int> m_groups; // groups and grace groups of this staff in the system
};

void StaffEngraver::drawStaffLines(Items& out) const
{
    if (m_staff.lines == 1) {
        LayoutContext::addLine(out, QPointF(m_left, LayoutContext::yOf(kTop, 4)),
                               QPointF(m_right, LayoutContext::yOf(kTop, 4)), lineThickness(), m_staff.color);
        return;
    }
    const int lines = std::clamp(m_staff.lines, 2, 7);
    for (int line = 0; line < lines; ++line) {
        const double y = LayoutContext::yOf(kTop, 8 - 2 * line);
        LayoutContext::addLine(out, QPointF(m_left, y), QPointF(m_right, y), lineThickness(), m_staff.color);
    }
}

// Bars of this staff (and the final bar) and its changes of clef, key and meter, except at the
// system's start where the header shows them.
void StaffEngraver::drawBarsAndChanges(Items& out) const
{
    for (size_t i = m_first; i <= m_last; ++i) {
        const Column& column = m_context.columns[i];
        const bool atStart = i == m_first;
        if (column.bar != BarType::None && !atStart
            && m_staff.bars.count(column.date) + (column.bar == BarType::End ? 1 : 0)) {
            BarType type = column.bar;
            const auto found = m_staff.bars.find(column.date);
            if (found != m_staff.bars.end())
                type = std::max(found->second, column.bar == BarType::End ? BarType::End : BarType::None);
            drawBar(type, column.barX, out);
        }
        if (atStart)
            continue;
        double x = column.x - column.leftWidth + 0.2 * kSpace;
        for (const auto& change : column.changes)
            if (change.first == m_staffIndex) {
                drawStaffChange(m_context, m_staffIndex, change.second, x, kTop, out);
                x += staffChangeWidth(m_context, change.second);
            }
    }
}

void StaffEngraver::drawBar(BarType type, double x, Items& out) const
{
    const MusicFont& font = m_context.font;
    const double thin = font.engraving("thinBarlineThickness", 0.16) * kSpace;
    const double thick = font.engraving("thickBarlineThickness", 0.5) * kSpace;
    const double separation = font.engraving("barlineSeparation", 0.4) * kSpace;
    const double top = barTop(m_staff, kTop) - lineThickness() / 2;
    const double bottom = barBottom(m_staff, kTop) + lineThickness() / 2;
    auto line = [&](double lineX, double thickness) {
        LayoutContext::addLine(out, QPointF(lineX, top), QPointF(lineX, bottom), thickness, m_staff.color);
    };
    switch (type) {
    case BarType::Double:
        line(x - separation - thin, thin);
        line(x, thin);
        break;
    case BarType::End:
        line(x - separation - thin / 2 - thick / 2, thin);
        line(x, thick);
        break;
    case BarType::RepeatEnd:
        line(x - separation - thin / 2 - thick / 2, thin);
        line(x, thick);
        m_context.addGlyph(out, glyph::RepeatDots, x - separation - thick - 1.0 * kSpace, LayoutContext::yOf(kTop, 0),
                           m_staff.color);
        break;
    case BarType::RepeatBegin:
        line(x - thick / 2, thick);
        line(x + separation, thin);
        m_context.addGlyph(out, glyph::RepeatDots, x + separation + 0.4 * kSpace, LayoutContext::yOf(kTop, 0),
                           m_staff.color);
        break;
    case BarType::Single:
    case BarType::None:
        line(x, thin);
        break;
    }
}

// The x of every group of this staff: its column's, a whole-measure rest in the middle of its
// measure, grace notes left of their main note.
void StaffEngraver::placeGroups()
{
    const std::vector<Column>& columns = m_context.columns;
    for (size_t i = m_first; i <= m_last; ++i) {
        const Column& column = columns[i];
        for (int index : column.groups) {
            NoteGroup& g = m_context.groups[size_t(index)];
            if (g.staff != m_staffIndex)
                continue;
            g.x = column.x;
            const bool barBefore = i == m_first || column.bar != BarType::None;
            const bool barAfter =
                i + 1 < columns.size() && columns[i + 1].bar != BarType::None && columns[i + 1].barX > column.x;
            if (g.rest && g.displayed.base >= Rational(1) && barBefore && barAfter) {
                const double measureLeft = i == m_first ? column.x - column.leftWidth : column.barX;
                const double width = m_context.glyphWidth(glyph::RestWhole);
                g.x = std::max(column.x, (measureLeft + columns[i + 1].barX) / 2 - width / 2);
            }
            m_groups.push_back(index);
        }
        double graceX = column.x - 0.6 * kSpace;
        for (size_t k = column.graces.size(); k-- > 0;) {
            NoteGroup& g = m_context.groups[size_t(column.graces[k])];
            if (g.staff != m_staffIndex)
                continue;
            graceX -= 1.4 * kSpace;
            g.x = graceX;
            g.forcedStem = StemDirection::Up;
            m_groups.push_back(column.graces[k]);
        }
    }
}

// The part of each beam inside this system decides its stems first; a beam cut down to one
// group leaves it a flag.
void StaffEngraver::engraveBeams(Items& out)
{
    std::set<int> done;
    for (int index : m_groups) {
        const int beam = m_context.groups[size_t(index)].beam;
        if (beam < 0 || done.count(beam))
            continue;
        done.insert(beam);
        std::vector<int> members;
        for (int member : m_context.beams[size_t(beam)].groups) {
            const NoteGroup& g = m_context.groups[size_t(member)];
            if (g.column >= int(m_first) && g.column <= int(m_last))
                members.push_back(member);
        }
        if (members.size() < 2) {
            for (int member : members)
                m_context.groups[size_t(member)].beam = -1;
            continue;
        }
        engraveBeam(m_context, m_context.beams[size_t(beam)], members, kTop, out);
    }
}

// The bar that closes a system broken before a bar (drawn at the system's right edge).
void drawClosingBar(const LayoutContext& context, const StaffInfo& staff, const Rational& date, double end, Items& out)
{
    const auto found = staff.bars.find(date);
    if (found == staff.bars.end())
        return;
    const double thin = context.font.engraving("thinBarlineThickness", 0.16) * kSpace;
    const double top = barTop(staff, 0), bottom = barBottom(staff, 0);
    const double thickness =
        found->second == BarType::End ? context.font.engraving("thickBarlineThickness", 0.5) * kSpace : thin;
    if (found->second == BarType::Double || found->second == BarType::End || found->second == BarType::RepeatEnd)
        LayoutContext::addLine(out, QPointF(end - thickness / 2 - 0.4 * kSpace - thin / 2, top),
                               QPointF(end - thickness / 2 - 0.4 * kSpace - thin / 2, bottom), thin, staff.color);
    LayoutContext::addLine(out, QPointF(end - thickness / 2, top), QPointF(end - thickness / 2, bottom), thickness,
                           staff.color);
}

// Stacks the staves of a system: each one below the previous one's lowest item, at least a
// staff height apart.
void stackStaves(const LayoutContext& context, std::vector<Items>& staffItems, EngravedSystem& system)
{
    double y = 0;
    for (size_t s = 0; s < staffItems.size(); ++s) {
        double above = 0, below = 4 * kSpace;
        for (const GrItem& item : staffItems[s]) {
            const QRectF bounds = itemBounds(item);
            above = std::min(above, bounds.top());
            below = std::max(below, bounds.bottom());
        }
        if (s == 0) {
            y = 0;
            system.top = above;
        } else {
            y = std::max(y + 4 * kSpace + 4 * kSpace, system.bottom - above + 1.5 * kSpace);
        }
        system.staffTops.push_back(y);
        for (GrItem& item : staffItems[s]) {
            translateItem(item, 0, y);
            system.items.push_back(item);
        }
        system.bottom = std::max(system.bottom, y + below);
    }
    // Staves of a system are joined by a line at the left.
    if (staffItems.size() > 1) {
        const double thin = context.font.engraving("thinBarlineThickness", 0.16) * kSpace;
        LayoutContext::addLine(system.items, QPointF(system.left, 0),
                               QPointF(system.left, system.staffTops.back() + 4 * kSpace), thin, QColor());
    }
}

EngravedSystem engraveSystem(LayoutContext& context, const System& range, bool lastSystem)
{
    const size_t first = range.first, last = range.last;
    std::vector<Column>& columns = context.columns;
    EngravedSystem system;
    const double left = context.format.marginLeft;
    const double width = context.writableWidth();
    const bool withMeter = first == 0 || meterChangeAt(context, columns[first].date);
    const double header = systemHeaderWidth(context, columns[first].date, withMeter);

    // Every system but the last is justified; one that breaks before a bar ends with that bar.
    const bool barAtEnd = last + 1 < columns.size() && columns[last + 1].bar != BarType::None;
    const double natural = placeColumns(context, first, last, left, header, 1.0);
    const bool justify = !lastSystem && natural - left < width;
    const double stretch = justify ? justifyingStretch(context, first, last, left, header, width) : 1.0;
    double end = placeColumns(context, first, last, left, header, stretch);
    if (justify)
        end = left + width;
    if (barAtEnd)
        columns[last + 1].barX = end;
    const Column& lastColumn = columns[last];
    if (!lastColumn.hasNotes() && lastColumn.bar != BarType::None)
        end = lastColumn.barX
              + (lastColumn.bar == BarType::End ? context.font.engraving("thickBarlineThickness", 0.5) * kSpace / 2 : 0);

    // Staves, each in its own frame, then stacked.
    std::vector<Items> staffItems(context.staves.size());
    for (size_t s = 0; s < context.staves.size(); ++s) {
        Items& out = staffItems[s];
        drawHeader(context, int(s), columns[first].date, withMeter, left, 0, out);
        StaffEngraver(context, int(s), first, last, left, end).engrave(out);
        if (barAtEnd)
            drawClosingBar(context, context.staves[s], columns[last + 1].date, end, out);
    }
    system.left = left;
    system.right = end;
    stackStaves(context, staffItems, system);
    for (size_t i = first; i <= last; ++i)
        for (int index : columns[i].groups)
            system.groups.push_back(index);
    for (size_t i = first; i <= last; ++i)
        for (int index : columns[i].graces)
            system.groups.push_back(index);
    return system;
}

} // namespace

void engraveSystems(LayoutContext& context)
{
    context.engraved.clear();
    for (size_t i = 0; i < context.systems.size(); ++i)
        context.engraved.push_back(engraveSystem(context, context.systems[i], i + 1 == context.systems.size()));
}

} // namespace layout
} // namespace gmn
