// Engraving of what spans several groups of one staff in a system: ties, slurs and tuplets.
// An arc whose other end lies in another system runs to the edge of this one.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

// A curved band from `from` to `to`, bulging `height` above or below, thinner at its ends.
void addCurve(const LayoutContext& context, std::vector<GrItem>& out, QPointF from, QPointF to, double height,
              bool above, const QColor& color)
{
    // Screen y grows downward, so a direction of -1 makes the bulge rise above the end points and
    // +1 makes it hang below them.
    const double direction = above ? -1 : 1;
    const double middle = context.font.engraving("slurMidpointThickness", 0.22) * kSpace;
    const double endThickness = context.font.engraving("slurEndpointThickness", 0.1) * kSpace;
    const QPointF d = to - from;
    // The control points sit a quarter and three quarters along the chord, pushed out by `height`.
    // From (0,0) to (40,0) with height 4 above, they are (10,-4) and (30,-4), and the curve's
    // middle then reaches only 0.75 × 4 = 3 from the chord.
    const QPointF control1 = from + QPointF(d.x() * 0.25, d.y() * 0.25 + direction * height);
    const QPointF control2 = from + QPointF(d.x() * 0.75, d.y() * 0.75 + direction * height);
    QPainterPath path;
    // The first edge starts half the end thickness on the inner side of each end point, so the
    // band is `endThickness` thick at both ends.
    path.moveTo(from + QPointF(0, -direction * endThickness / 2));
    path.cubicTo(control1, control2, to + QPointF(0, -direction * endThickness / 2));
    path.lineTo(to + QPointF(0, direction * endThickness / 2));
    // The return edge runs from `to` back to `from`, so the control points come in reverse order.
    // They are pushed a further `middle` outward, which thickens the band toward its centre.
    path.cubicTo(control2 + QPointF(0, direction * middle), control1 + QPointF(0, direction * middle),
                 from + QPointF(0, direction * endThickness / 2));
    // Closing the subpath turns the two edges into one filled outline.
    path.closeSubpath();
    LayoutContext::addShape(out, path, color);
}

} // namespace

// A tie is drawn when either of its groups lies in this span. An end that lies in another system
// is replaced by the near edge of the span.
void engraveTies(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out)
{
    for (const Arc& tie : context.ties) {
        const bool hasFrom = span.groupSet.count(tie.from), hasTo = span.groupSet.count(tie.to);
        if (!hasFrom && !hasTo)
            continue;
        const NoteGroup* from = hasFrom ? &context.groups[size_t(tie.from)] : nullptr;
        const NoteGroup* to = hasTo ? &context.groups[size_t(tie.to)] : nullptr;
        // The end inside this span is the reference for side, height and colour, and the start is
        // preferred when both ends are present.
        const NoteGroup& reference = from ? *from : *to;
        const int member = from ? tie.fromMember : tie.toMember;
        // A member index beyond the reference's heads draws nothing.
        if (size_t(member) >= reference.headRects.size())
            continue;
        const QRectF head = reference.headRects[size_t(member)];
        // In a chord the upper half of the ties bends up; a single tie bends away from the stem.
        const bool above =
            reference.events.size() > 1 ? (member * 2 >= int(reference.events.size())) : !reference.stemUp;
        // In a three-note chord, member 1 gives 2 >= 3, which is false, so it bends down; member 2
        // gives 4 >= 3, so it bends up. The tie then runs 0.55 space above or below the centre of
        // the head.
        const double y = head.center().y() + (above ? -0.55 : 0.55) * kSpace;
        const double xFrom = from ? head.right() + 0.1 * kSpace : span.left + 0.5 * kSpace;
        // The far end uses `toMember` of the end group. If that index has no head, or the group is
        // in another system, the tie runs to 0.3 space before the span's right edge.
        const double xTo = to && size_t(tie.toMember) < to->headRects.size()
                               ? to->headRects[size_t(tie.toMember)].left() - 0.1 * kSpace
                               : span.right - 0.3 * kSpace;
        // Ties shorter than half a space are dropped rather than drawn as a degenerate curve.
        if (xTo - xFrom < 0.5 * kSpace)
            continue;
        // The height is 0.3 space plus 0.06 of the length, capped at one space. A tie five spaces
        // long gets 0.3 + 0.3 = 0.6 space, and the cap is reached at about 11.7 spaces.
        addCurve(context, out, QPointF(xFrom, y), QPointF(xTo, y),
                 std::min(1.0 * kSpace, 0.3 * kSpace + (xTo - xFrom) * 0.06), above,
                 tie.color.isValid() ? tie.color : reference.colors[size_t(member)]);
    }
}

// Slurs, on the side away from the stems, lifted over the notes in between.
void engraveSlurs(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out)
{
    for (const Arc& slur : context.slurs) {
        const bool hasFrom = span.groupSet.count(slur.from), hasTo = span.groupSet.count(slur.to);
        if (!hasFrom && !hasTo)
            continue;
        const NoteGroup& first = context.groups[size_t(slur.from)];
        const NoteGroup& last = context.groups[size_t(slur.to)];
        const NoteGroup& reference = hasFrom ? first : last;
        const bool above = !reference.stemUp;
        // An end sits 0.4 space beyond the outer head on the slur's side. When that group's stem
        // points the same way, the end is kept 0.5 space past the stem tip. A group without heads
        // falls back to its x at staff position 4 of the span.
        auto endPoint = [&](const NoteGroup& g) {
            if (g.headRects.empty())
                return QPointF(g.x, LayoutContext::yOf(span.top, 4));
            const QRectF head = above ? g.headRects.back() : g.headRects.front();
            double y = above ? head.top() - 0.4 * kSpace : head.bottom() + 0.4 * kSpace;
            if (above && g.stemUp)
                y = std::min(y, g.stemTop - 0.5 * kSpace);
            if (!above && !g.stemUp)
                y = std::max(y, g.stemBottom + 0.5 * kSpace);
            return QPointF(head.center().x(), y);
        };
        // A dangling start takes the y of the far end, and a dangling end takes the y of the
        // start, so a slur cut by a system break stays level.
        const QPointF from = hasFrom ? endPoint(first) : QPointF(span.left + 0.5 * kSpace, endPoint(last).y());
        const QPointF to = hasTo ? endPoint(last) : QPointF(span.right - 0.3 * kSpace, from.y());
        if (to.x() - from.x() < 0.5 * kSpace)
            continue;
        // The base height is 0.6 space plus 0.05 of the length, capped at two spaces.
        double height = std::min(2.0 * kSpace, 0.6 * kSpace + (to.x() - from.x()) * 0.05);
        for (int index : span.groups) {
            const NoteGroup& g = context.groups[size_t(index)];
            if (g.headRects.empty() || g.x <= from.x() || g.x >= to.x())
                continue;
            // Each group strictly between the ends is compared with the straight chord at its x.
            // The needed lift is divided by 0.75 because the curve's middle reaches only three
            // quarters of `height`. A chord y of 10 with an extreme at 4 above needs (10 - 4) /
            // 0.75 = 8, and the lift never exceeds five spaces.
            const double t = (g.x - from.x()) / (to.x() - from.x());
            const double base = from.y() + (to.y() - from.y()) * t;
            // A stem tip counts only when the displayed base is below 1. Otherwise only the head
            // limits the slur.
            const bool stemmed = g.displayed.base < Rational(1);
            const double extreme = above
                                       ? std::min(g.headRects.back().top(), g.stemUp && stemmed ? g.stemTop : 1e9) - 0.4 * kSpace
                                       : std::max(g.headRects.front().bottom(), !g.stemUp && stemmed ? g.stemBottom : -1e9) + 0.4 * kSpace;
            const double need = (above ? base - extreme : extreme - base) / 0.75;
            height = std::max(height, std::min(need, 5.0 * kSpace));
        }
        addCurve(context, out, from, to, height, above,
                 slur.color.isValid() ? slur.color : (reference.colors.empty() ? QColor() : reference.colors[0]));
    }
}

// Tuplets: the number over the middle of the groups, on the side of most stems, with a
// bracket unless the tuplet is one beam.
void engraveTuplets(const LayoutContext& context, const StaffSpan& span, std::vector<GrItem>& out)
{
    // Only the tuplet's groups that are in this span and have heads take part, so a tuplet split
    // by a system break is numbered on each side.
    for (const Tuplet& tuplet : context.tuplets) {
        std::vector<const NoteGroup*> groups;
        for (int index : tuplet.groups)
            if (span.groupSet.count(index) && !context.groups[size_t(index)].headRects.empty())
                groups.push_back(&context.groups[size_t(index)]);
        if (groups.empty())
            continue;
        int ups = 0;
        for (const NoteGroup* g : groups)
            ups += (g->stemUp && !g->rest) ? 1 : 0;
        // Rests never count as stems up, and a tie goes above. With 2 of 4 groups up, 4 >= 4, so
        // the number goes above.
        const bool above = ups * 2 >= int(groups.size());
        double y = above ? 1e18 : -1e18;
        for (const NoteGroup* g : groups) {
            const double extreme = above ? std::min(g->headRects.back().top(), g->rest ? 1e18 : g->stemTop)
                                         : std::max(g->headRects.front().bottom(), g->rest ? -1e18 : g->stemBottom);
            y = above ? std::min(y, extreme) : std::max(y, extreme);
        }
        // The line is placed 0.9 space beyond the outermost head or stem, and never nearer the
        // staff than position 9 above or -1 below.
        y = above ? std::min(y - 0.9 * kSpace, LayoutContext::yOf(span.top, 9))
                  : std::max(y + 0.9 * kSpace, LayoutContext::yOf(span.top, -1));
        const double left = groups.front()->headRects.front().left();
        const double right = groups.back()->headRects.front().right();
        const double centre = (left + right) / 2;
        double labelWidth = 0;
        // Only digit characters are measured and drawn, so the label is centred on its digits
        // alone.
        for (QChar digit : tuplet.label)
            if (digit.isDigit())
                labelWidth += context.glyphWidth(char16_t(glyph::Tuplet0 + digit.digitValue()));
        const double numberY = y + 0.6 * kSpace;
        double x = centre - labelWidth / 2;
        const QColor color = groups.front()->colors.empty() ? QColor() : groups.front()->colors[0];
        for (QChar digit : tuplet.label) {
            if (!digit.isDigit())
                continue;
            const char16_t sign = char16_t(glyph::Tuplet0 + digit.digitValue());
            context.addGlyph(out, sign, x, numberY, color);
            x += context.glyphWidth(sign);
        }
        // The hooks turn toward the notes, since +0.6 space points down when the bracket is above.
        // The horizontal line is broken 0.3 space on either side of the number.
        if (tuplet.bracket && groups.size() > 1) {
            const double thickness = context.font.engraving("tupletBracketThickness", 0.16) * kSpace;
            const double hook = above ? 0.6 * kSpace : -0.6 * kSpace;
            const double gapLeft = centre - labelWidth / 2 - 0.3 * kSpace;
            const double gapRight = centre + labelWidth / 2 + 0.3 * kSpace;
            LayoutContext::addLine(out, QPointF(left, y + hook), QPointF(left, y), thickness, QColor());
            LayoutContext::addLine(out, QPointF(left, y), QPointF(gapLeft, y), thickness, QColor());
            LayoutContext::addLine(out, QPointF(gapRight, y), QPointF(right, y), thickness, QColor());
            LayoutContext::addLine(out, QPointF(right, y), QPointF(right, y + hook), thickness, QColor());
        }
    }
}

} // namespace layout
} // namespace gmn
