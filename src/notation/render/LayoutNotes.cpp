// Engraving of note groups (rests; noteheads with their ledger lines, accidentals and dots;
// stems and flags; articulations and dynamics) and of beams.
#include "notation/render/LayoutContext.h"

#include <algorithm>
#include <cmath>

namespace gmn {
namespace layout {

namespace {

using Items = std::vector<GrItem>;

double yOf(double top, int position)
{
    return LayoutContext::yOf(top, position);
}

// Colour of the first event, or an invalid colour when the group has none.
QColor groupColor(const NoteGroup& g)
{
    return g.colors.empty() ? QColor() : g.colors[0];
}

// Double whole rests use position 5. Whole rests hang from the fourth line (6), also on one-line
// staves, and half rests sit on the middle line. Shorter rests count up from Rest8th by flags, up
// to four steps. `restShift` moves the rest in half spaces. Needs headRects to be non-empty, which
// engraveGroup ensures for groups with events.
void engraveRest(const LayoutContext& context, NoteGroup& g, double top, const StaffInfo& staff, Items& out)
{
    const double scale = g.grace ? 0.65 : 1.0;
    const double x = g.x;
    const QColor color = groupColor(g);
    char16_t rest = glyph::RestQuarter;
    int position = 4;
    const Rational base = g.displayed.base;
    if (base >= Rational(2)) {
        rest = glyph::RestDoubleWhole;
        position = 5;
    } else if (base >= Rational(1)) {
        rest = glyph::RestWhole;
        position = 6;
    } else if (base >= Rational(1, 2)) {
        rest = glyph::RestHalf;
        position = 4;
    } else if (base >= Rational(1, 4)) {
        rest = glyph::RestQuarter;
    } else {
        rest = char16_t(glyph::Rest8th + std::min(4, g.flags - 1));
    }
    if (staff.lines == 1 && base >= Rational(1))
        position = 6;
    position += g.restShift;
    const double y = yOf(top, position);
    context.addGlyph(out, rest, x, y, color, scale);
    const QRectF box = context.font.bbox(rest);
    g.headRects[0] =
        QRectF(x + box.left() * kSpace, y + box.top() * kSpace, box.width() * kSpace, box.height() * kSpace);
    if (g.dots) {
        double dotX = x + box.right() * kSpace + 0.4 * kSpace;
        // Dots go in the space above the middle line, half a space apart, starting 0.4 space right
        // of the rest.
        for (int d = 0; d < g.dots; ++d, dotX += 0.5 * kSpace)
            context.addGlyph(out, glyph::AugmentationDot, dotX, yOf(top, 5), color);
    }
}

// Two wholes or more give the double-whole head, a whole or more the whole head, a half or more
// the half head, anything shorter a black head; engraveHeads may replace it with a cross head.
char16_t noteheadGlyph(const NoteGroup& g)
{
    if (g.displayed.base >= Rational(2))
        return glyph::NoteheadDoubleWhole;
    if (g.displayed.base >= Rational(1))
        return glyph::NoteheadWhole;
    if (g.displayed.base >= Rational(1, 2))
        return glyph::NoteheadHalf;
    return glyph::NoteheadBlack;
}

// Stem direction of a group without a beam: forced, or away from the note farthest from the
// middle line.
void chooseStemDirection(NoteGroup& g)
{
    // Beamed groups take their direction from placeBeam.
    if (g.beam >= 0)
        return;
    if (g.forcedStem != StemDirection::Auto) {
        g.stemUp = g.forcedStem == StemDirection::Up;
    } else {
        // `positions` is ascending, so front is the lowest note. Positions 1 and 5 give 3 against
        // 1, stem up. A tie such as 2 and 6 goes down.
        const int lowest = g.positions.front(), highest = g.positions.back();
        g.stemUp = (4 - lowest) > (highest - 4);
    }
}

// Seconds in chords: the upper note of a second goes right of an up stem (+1), the lower one
// left of a down stem (-1).
std::vector<int> headSides(const NoteGroup& g)
{
    // Scanning from the stem's end, a note a second away from an unshifted neighbour moves aside.
    // Up stem, positions 0, 1, 2 give 0, +1, 0; down stem, they give 0, -1, 0.
    std::vector<int> side(g.positions.size(), 0);
    if (g.stemUp) {
        for (size_t k = 1; k < g.positions.size(); ++k)
            if (g.positions[k] - g.positions[k - 1] <= 1 && side[k - 1] == 0)
                side[k] = 1;
    } else {
        for (size_t k = g.positions.size() - 1; k-- > 0;)
            if (g.positions[k + 1] - g.positions[k] <= 1 && side[k + 1] == 0)
                side[k] = -1;
    }
    return side;
}

// Only five-line staves get ledger lines. They fall at even positions from -2 downwards and from
// 10 upwards, so a lowest note at -5 gets lines at -2 and -4.
void engraveLedgerLines(const LayoutContext& context, const NoteGroup& g, const std::vector<int>& side, double top,
                        const StaffInfo& staff, double headWidth, double stemWidth, Items& out)
{
    if (staff.lines != 5)
        return;
    const double scale = g.grace ? 0.65 : 1.0;
    const double x = g.x;
    const double extension = context.font.engraving("legerLineExtension", 0.4) * kSpace * scale;
    const double thickness = context.font.engraving("legerLineThickness", 0.16) * kSpace;
    const int lowest = g.positions.front(), highest = g.positions.back();
    double left = x, right = x + headWidth;
    for (size_t k = 0; k < side.size(); ++k) {
        // A head moved right or left widens the ledger lines to cover it; heads moved aside
        // overlap the normal column by the stem's width.
        if (side[k] > 0)
            right = x + 2 * headWidth - stemWidth;
        if (side[k] < 0)
            left = x - headWidth + stemWidth;
    }
    for (int p = -2; p >= lowest; p -= 2)
        LayoutContext::addLine(out, QPointF(left - extension, yOf(top, p)), QPointF(right + extension, yOf(top, p)),
                               thickness, staff.color);
    for (int p = 10; p <= highest; p += 2)
        LayoutContext::addLine(out, QPointF(left - extension, yOf(top, p)), QPointF(right + extension, yOf(top, p)),
                               thickness, staff.color);
}

// Heads, accidentals (staggered where they would collide) and dots, from the top note down.
void engraveHeads(const LayoutContext& context, NoteGroup& g, const std::vector<int>& side, double top, char16_t head,
                  double headWidth, double stemWidth, Items& out)
{
    const double scale = g.grace ? 0.65 : 1.0;
    const double x = g.x;
    std::vector<std::pair<int, int>> placed; // position, accidental column
    // Top note first, so upper accidentals take the nearer columns.
    for (size_t k = g.positions.size(); k-- > 0;) {
        const double headX = side[k] > 0 ? x + headWidth - stemWidth : side[k] < 0 ? x - headWidth + stemWidth
                                                                                   : x;
        const double y = yOf(top, g.positions[k]);
        const QColor color = g.colors[k];
        context.addGlyph(out, g.crossNoteheads ? char16_t(glyph::NoteheadXBlack) : head, headX, y, color, scale);
        const QRectF box = context.font.bbox(head);
        g.headRects[k] = QRectF(headX + box.left() * kSpace * scale, y + box.top() * kSpace * scale,
                                box.width() * kSpace * scale, box.height() * kSpace * scale);
        if (g.accidentals[k] != kNoAccidental) {
            // Accidentals less than three spaces apart go in separate columns.
            int column = 0;
            // Takes the first column with no earlier accidental within 6 half spaces, stopping at
            // column 6. Accidentals at 8, 6 and 2 land in columns 0, 1 and 0.
            for (bool clash = true; clash && column < 6;) {
                clash = false;
                for (const auto& other : placed)
                    if (other.second == column && std::abs(other.first - g.positions[k]) < 6)
                        clash = true;
                if (clash)
                    ++column;
            }
            placed.push_back({g.positions[k], column});
            const char16_t accidental = accidentalGlyph(g.accidentals[k]);
            // Measures from the leftmost head, so accidentals clear a head moved left of a down
            // stem.
            const double leftmost = std::min(x, headX);
            context.addGlyph(out, accidental,
                             leftmost - 0.2 * kSpace * scale - context.glyphWidth(accidental, scale)
                                 - column * 1.1 * kSpace * scale,
                             y, color, scale);
        }
        if (g.dots) {
            // A note on a line (even position) has its dot in the space above: position 4 puts the
            // dot at 5.
            const int dotPosition = (g.positions[k] % 2 == 0) ? g.positions[k] + 1 : g.positions[k];
            // Dots start past the second head column when any head is moved right. An unbeamed
            // flagged note with its stem up moves them a further 0.7 space to clear the flag.
            double dotX = x + headWidth * (std::count(side.begin(), side.end(), 1) ? 2 : 1) + 0.35 * kSpace;
            if (g.stemUp && g.flags && g.beam < 0)
                dotX += 0.7 * kSpace;
            for (int d = 0; d < g.dots; ++d, dotX += 0.5 * kSpace)
                context.addGlyph(out, glyph::AugmentationDot, dotX, yOf(top, dotPosition), color, scale);
        }
    }
}

// The stem's ends; a group without a beam also draws its stem, its flag and a grace note's slash
// (beamed stems are drawn with their beam).
void engraveStem(const LayoutContext& context, NoteGroup& g, double top, double stemWidth, Items& out)
{
    // Sets stemX for every group, then stops for whole notes or longer and stemless groups. Stems
    // are 3.5 spaces, scaled for grace notes. Unbeamed notes with two or more flags add half a
    // space per extra flag, e.g. 4 spaces for a sixteenth. Stems of normal notes reach at least
    // the middle line. Beamed groups keep only these ends, which engraveBeam replaces, and draw
    // nothing here.
    const double scale = g.grace ? 0.65 : 1.0;
    const QColor color = groupColor(g);
    const QPointF upAnchor = context.font.anchor(glyph::NoteheadBlack, "stemUpSE") * kSpace * scale;
    const QPointF downAnchor = context.font.anchor(glyph::NoteheadBlack, "stemDownNW") * kSpace * scale;
    const double lowY = yOf(top, g.positions.front()), highY = yOf(top, g.positions.back());
    g.stemX = g.stemUp ? g.x + upAnchor.x() - stemWidth / 2 : g.x + downAnchor.x() + stemWidth / 2;
    if (!(g.displayed.base < Rational(1) && !g.stemless))
        return;
    double length = 3.5 * kSpace * scale;
    if (g.flags >= 2 && g.beam < 0)
        length += (g.flags - 1) * 0.5 * kSpace;
    if (g.stemUp) {
        double tip = highY - length;
        if (!g.grace)
            tip = std::min(tip, yOf(top, 4));
        g.stemBottom = lowY + upAnchor.y();
        g.stemTop = tip;
    } else {
        double tip = lowY + length;
        if (!g.grace)
            tip = std::max(tip, yOf(top, 4));
        g.stemTop = highY + downAnchor.y();
        g.stemBottom = tip;
    }
    if (g.beam >= 0)
        return;
    LayoutContext::addLine(out, QPointF(g.stemX, g.stemBottom), QPointF(g.stemX, g.stemTop), stemWidth, color);
    if (g.flags > 0) {
        const int level = std::min(4, g.flags) - 1;
        // Up and down flags alternate in glyph codes, hence 2 * level; more than four flags reuse
        // the fourth.
        if (g.stemUp)
            context.addGlyph(out, char16_t(glyph::Flag8thUp + 2 * level), g.stemX - stemWidth / 2, g.stemTop, color,
                             scale);
        else
            context.addGlyph(out, char16_t(glyph::Flag8thDown + 2 * level), g.stemX - stemWidth / 2, g.stemBottom,
                             color, scale);
    }
    if (g.grace && g.flags > 0) {
        // The grace slash crosses the stem 1.8 spaces from its top, rising one space over 1.4.
        const QPointF slashStart(g.stemX - 0.6 * kSpace, g.stemTop + 1.8 * kSpace);
        LayoutContext::addLine(out, slashStart, slashStart + QPointF(1.4 * kSpace, -1.0 * kSpace), stemWidth, color);
    }
}

// Articulations on the notehead side, fermatas above, stacked away from the notes.
void engraveArticulations(const LayoutContext& context, const NoteGroup& g, double top, double headWidth,
                          bool hasStem, Items& out)
{
    // Positions grow upwards while y grows downwards, so min puts a mark higher. Marks above stay
    // at or above position 9 and marks below at or below -1. Each placed mark moves the limit
    // outwards by its height plus 0.3 space, so marks stack.
    const double lowY = yOf(top, g.positions.front()), highY = yOf(top, g.positions.back());
    double aboveY = std::min(highY - kSpace, yOf(top, 9));
    double belowY = std::max(lowY + kSpace, yOf(top, -1));
    for (char16_t articulation : g.articulations) {
        const bool fermata = articulation == glyph::FermataAbove;
        // Fermatas always go above; other marks go on the notehead side, opposite the stem.
        const bool above = fermata || !g.stemUp;
        const char16_t sign = above ? articulation : char16_t(articulation + 1); // the "below" form follows
        const QRectF box = context.font.bbox(sign);
        const double centredX = g.x + headWidth / 2 - box.width() * kSpace / 2 - box.left() * kSpace;
        if (above) {
            // A fermata clears an up stem's tip; other marks above start one space over the top
            // note.
            double y = fermata ? std::min(aboveY, (hasStem && g.stemUp ? g.stemTop : highY) - 0.8 * kSpace)
                               : highY - 1.0 * kSpace;
            y = std::min(y, aboveY);
            context.addGlyph(out, sign, centredX, y - box.bottom() * kSpace, groupColor(g));
            aboveY = y - box.height() * kSpace - 0.3 * kSpace;
        } else {
            const double y = std::max(belowY, lowY + 1.0 * kSpace);
            context.addGlyph(out, sign, centredX, y - box.top() * kSpace, groupColor(g));
            belowY = y + box.height() * kSpace + 0.3 * kSpace;
        }
    }
}

// Letters that are not dynamic letters give 0, which engraveDynamic skips.
char16_t dynamicLetterGlyph(char letter)
{
    switch (letter) {
    case 'p': return glyph::DynamicP;
    case 'm': return glyph::DynamicM;
    case 'f': return glyph::DynamicF;
    case 'r': return glyph::DynamicR;
    case 's': return glyph::DynamicS;
    case 'z': return glyph::DynamicZ;
    default: return 0;
    }
}

// A dynamic ("mf", "sfz" ...) below the staff and the notes.
void engraveDynamic(const LayoutContext& context, const NoteGroup& g, double top, bool hasStem, Items& out)
{
    if (g.dynamic.isEmpty())
        return;
    const double lowY = yOf(top, g.positions.front());
    double x = g.x - 0.4 * kSpace;
    // The baseline sits 2.5 spaces below the lowest note, or below a down stem's end, and never
    // higher than position -5.
    const double y = std::max(yOf(top, -5), (hasStem && !g.stemUp ? g.stemBottom : lowY) + 2.5 * kSpace);
    for (QChar letter : g.dynamic) {
        const char16_t sign = dynamicLetterGlyph(letter.toLatin1());
        if (!sign)
            continue;
        context.addGlyph(out, sign, x, y, groupColor(g));
        x += context.glyphWidth(sign) + 0.05 * kSpace;
    }
}

// Where a beam lies: its direction, its members' stems, and the line of its first band.
struct BeamLine {
    bool up = true;
    // Parallel to the beam's members; stemX[0] is the origin of yAt, so the line needs at least
    // one member.
    std::vector<double> stemX, headEnd; // per member
    double offset = 0, slope = 0;       // the first band's y at the first stem, and its slope
    double stemWidth = 0, thickness = 0, gap = 0;
    int maxFlags = 1;
    // y of the first band at `x`, a straight line through `offset` at the first stem.
    double yAt(double x) const { return offset + slope * (x - stemX[0]); }
};

// Direction: forced, or the note farthest from the middle line decides. The slope follows the
// outer notes, limited; the beam lies so that every stem keeps its natural length at least, and
// extra beams make room for themselves. Sets the members' stem direction and x.
BeamLine placeBeam(LayoutContext& context, const std::vector<int>& members, double top)
{
    // Any member's forced direction applies to all; if several are forced, the last one wins.
    // Otherwise the choice is made as in chooseStemDirection, over the whole beam.
    BeamLine line;
    int lowest = 1000, highest = -1000;
    StemDirection forced = StemDirection::Auto;
    for (int index : members) {
        const NoteGroup& g = context.groups[size_t(index)];
        lowest = std::min(lowest, g.positions.front());
        highest = std::max(highest, g.positions.back());
        if (g.forcedStem != StemDirection::Auto)
            forced = g.forcedStem;
    }
    const bool up = forced != StemDirection::Auto ? forced == StemDirection::Up : (4 - lowest) > (highest - 4);
    line.up = up;
    line.stemWidth = context.font.engraving("stemThickness", 0.12) * kSpace;
    line.thickness = context.font.engraving("beamThickness", 0.5) * kSpace;
    line.gap = context.font.engraving("beamSpacing", 0.25) * kSpace;
    const QPointF upAnchor = context.font.anchor(glyph::NoteheadBlack, "stemUpSE") * kSpace;
    const QPointF downAnchor = context.font.anchor(glyph::NoteheadBlack, "stemDownNW") * kSpace;
    std::vector<double> naturalTip;
    for (int index : members) {
        NoteGroup& g = context.groups[size_t(index)];
        g.stemUp = up;
        const double lowY = yOf(top, g.positions.front()), highY = yOf(top, g.positions.back());
        g.stemX = up ? g.x + upAnchor.x() - line.stemWidth / 2 : g.x + downAnchor.x() + line.stemWidth / 2;
        line.stemX.push_back(g.stemX);
        naturalTip.push_back(up ? highY - 3.5 * kSpace : lowY + 3.5 * kSpace);
        line.headEnd.push_back(up ? lowY + upAnchor.y() : highY + downAnchor.y());
        line.maxFlags = std::max(line.maxFlags, g.flags);
    }
    const double span = line.stemX.back() - line.stemX.front();
    // Slope of the line between the first and last natural tips.
    double slope = span > 1e-6 ? (naturalTip.back() - naturalTip.front()) / span : 0;
    // The rise is capped at half a space for spans under six spaces, one space otherwise: tips 3
    // spaces apart over 10 spaces rise only 1.
    const double maxRise = (span < 6 * kSpace ? 0.5 : 1.0) * kSpace;
    const double rise = std::clamp(slope * span, -maxRise, maxRise);
    line.slope = span > 1e-6 ? rise / span : 0;
    // Room for the extra bands, which stack from the first band towards the heads. With the
    // defaults, sixteenths need 0.5 + 0.25 = 0.75 space.
    const double extra = (line.maxFlags - 1) * (line.thickness + line.gap);
    double offset = up ? 1e18 : -1e18;
    for (size_t k = 0; k < members.size(); ++k) {
        const double need = naturalTip[k] + (up ? -extra : extra) - line.slope * (line.stemX[k] - line.stemX[0]);
        // Takes the most extreme offset any member needs, so no stem is shorter than 3.5 spaces
        // plus that room.
        offset = up ? std::min(offset, need) : std::max(offset, need);
    }
    line.offset = offset;
    return line;
}

// One band of a beam from x `from` to `to`, `level` bands away from the first.
void addBeamBand(const BeamLine& line, double from, double to, int level, const QColor& color, Items& out)
{
    // Each level moves towards the heads: down the page for an up beam, up for a down beam. The
    // thickness is signed to grow the same way.
    const double shift = level * (line.thickness + line.gap) * (line.up ? 1 : -1);
    const double yFrom = line.yAt(from) + shift, yTo = line.yAt(to) + shift;
    const double thickness = line.up ? line.thickness : -line.thickness;
    QPainterPath path;
    path.moveTo(from, yFrom);
    path.lineTo(to, yTo);
    path.lineTo(to, yTo + thickness);
    path.lineTo(from, yFrom + thickness);
    path.closeSubpath();
    LayoutContext::addShape(out, path, color);
}

} // namespace

void engraveGroup(const LayoutContext& context, NoteGroup& g, double top, const StaffInfo& staff, Items& out)
{
    // Empty groups draw nothing; headRects is reset to one rectangle per event.
    if (g.empty)
        return;
    g.headRects.assign(g.events.size(), QRectF());
    if (g.rest) {
        engraveRest(context, g, top, staff, out);
        return;
    }
    const double scale = g.grace ? 0.65 : 1.0;
    const char16_t head = noteheadGlyph(g);
    const double headWidth = context.glyphWidth(head, scale);
    // Same test engraveStem uses to decide whether there is a stem.
    const bool hasStem = g.displayed.base < Rational(1) && !g.stemless;
    const double stemWidth = context.font.engraving("stemThickness", 0.12) * kSpace;
    // The stem direction must be known before headSides, and the stem ends before articulations
    // and dynamics, which read them.
    chooseStemDirection(g);
    const std::vector<int> side = headSides(g);
    engraveLedgerLines(context, g, side, top, staff, headWidth, stemWidth, out);
    engraveHeads(context, g, side, top, head, headWidth, stemWidth, out);
    engraveStem(context, g, top, stemWidth, out);
    engraveArticulations(context, g, top, headWidth, hasStem, out);
    engraveDynamic(context, g, top, hasStem, out);
}

void engraveBeam(LayoutContext& context, const Beam& beam, const std::vector<int>& members, double top, Items& out)
{
    // A beam needs two members; placeBeam then overwrites each member's stem direction and stemX.
    if (members.size() < 2)
        return;
    const BeamLine line = placeBeam(context, members, top);
    const QColor color = beam.color;
    // Stems from the heads to the beam.
    for (size_t k = 0; k < members.size(); ++k) {
        NoteGroup& g = context.groups[size_t(members[k])];
        const double tip = line.yAt(line.stemX[k]);
        if (line.up) {
            g.stemTop = tip;
            g.stemBottom = line.headEnd[k];
        } else {
            g.stemTop = line.headEnd[k];
            g.stemBottom = tip;
        }
        // A stem uses the beam's colour when valid, otherwise its group's first colour.
        LayoutContext::addLine(out, QPointF(line.stemX[k], line.headEnd[k]), QPointF(line.stemX[k], tip),
                               line.stemWidth, g.colors.empty() ? color : (color.isValid() ? color : g.colors[0]));
    }
    // Without a beam colour, the first member must have at least one colour.
    const QColor bandColor = color.isValid() ? color : context.groups[size_t(members[0])].colors[0];
    const double half = line.stemWidth / 2;
    addBeamBand(line, line.stemX.front() - half, line.stemX.back() + half, 0, bandColor, out);
    // Secondary beams over the runs of shorter notes; a lone short note gets a stub pointing
    // into the group, or back to a dotted note before it (dotted rhythm).
    auto flagsOf = [&](size_t k) { return context.groups[size_t(members[k])].flags; };
    const size_t count = members.size();
    for (int level = 1; level < line.maxFlags; ++level) {
        size_t k = 0;
        while (k < count) {
            // Notes with no more flags than this level break the run of secondary bands.
            if (flagsOf(k) <= level) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end + 1 < count && flagsOf(end + 1) > level)
                ++end;
            if (end > k) {
                addBeamBand(line, line.stemX[k] - half, line.stemX[end] + half, level, bandColor, out);
            } else {
                const double stub = 1.1 * kSpace;
                const bool afterDotted = k > 0 && context.groups[size_t(members[k - 1])].dots > 0;
                // A lone note gets a stub of 1.1 spaces pointing to the next note. The last note,
                // or a note after a dotted one, points back instead: flags 1 (dotted), 2 give the
                // second note a stub to the left.
                if (k + 1 < count && !afterDotted)
                    addBeamBand(line, line.stemX[k] - half, line.stemX[k] + stub, level, bandColor, out);
                else
                    addBeamBand(line, line.stemX[k] - stub, line.stemX[k] + half, level, bandColor, out);
            }
            k = end + 1;
        }
    }
}

} // namespace layout
} // namespace gmn
