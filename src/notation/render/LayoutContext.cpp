// The layout context's drawing helpers, and small helpers shared by the passes.
#include "notation/render/LayoutContext.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>

namespace gmn {
namespace layout {

LayoutContext::LayoutContext(const ArScore& score, const PageFormat& format, const LayoutSettings& settings,
                             bool resizePages)
    : score(score), format(format), settings(settings), resizePages(resizePages), font(MusicFont::instance())
{
}

// Never narrower than ten staff spaces, so that narrow pages or wide margins still leave some room
// for a system.
double LayoutContext::writableWidth() const
{
    return std::max(10 * kSpace, format.width - format.marginLeft - format.marginRight);
}

// The font's bounding boxes are measured in staff spaces, so multiplying by kSpace and the scale
// gives layout units.
double LayoutContext::glyphWidth(char16_t glyph, double scale) const
{
    return font.bbox(glyph).width() * kSpace * scale;
}

void LayoutContext::addGlyph(std::vector<GrItem>& out, char16_t glyph, double x, double y, const QColor& color,
                             double scale) const
{
    GrItem item;
    item.kind = GrItem::Glyph;
    item.glyph = glyph;
    item.pos = QPointF(x, y);
    item.scale = scale;
    item.color = color;
    out.push_back(item);
}

void LayoutContext::addLine(std::vector<GrItem>& out, QPointF from, QPointF to, double thickness, const QColor& color)
{
    GrItem item;
    item.kind = GrItem::Line;
    item.line = QLineF(from, to);
    item.thickness = thickness;
    item.color = color;
    out.push_back(item);
}

void LayoutContext::addShape(std::vector<GrItem>& out, const QPainterPath& path, const QColor& color)
{
    GrItem item;
    item.kind = GrItem::Shape;
    item.shape = path;
    item.color = color;
    out.push_back(item);
}

// Keeps the last clef change at or before the date; with changes sorted by date, that is the
// latest one. Without any, a default-constructed Clef is returned.
Clef StaffInfo::clefAt(const Rational& date) const
{
    Clef clef;
    for (const StaffChange& change : changes)
        if (change.kind == StaffChangeKind::Clef && change.date <= date)
            clef = change.clef;
    return clef;
}

namespace {
// Semitones of the seven natural steps within an octave; steps outside 0..6 are clamped instead of
// indexing out of range.
int naturalSemitone(int step)
{
    static const int semitones[] = {0, 2, 4, 5, 7, 9, 11};
    return semitones[std::clamp(step, 0, 6)];
}
} // namespace

// The raw difference is folded into -6..6 so that octave wraps cancel. For example, step 6
// (natural 11) with semitone 0 gives -11, then 1, a sharp. Extra accidentals are added and the sum
// is clamped to -2..2.
int alterationOf(const ArEvent& event)
{
    int alteration = event.semitone - naturalSemitone(event.step);
    while (alteration > 6)
        alteration -= 12;
    while (alteration < -6)
        alteration += 12;
    return std::clamp(alteration + event.accidentals, -2, 2);
}

// Zero, and any value outside -2..2, draws a natural.
char16_t accidentalGlyph(int alteration)
{
    switch (alteration) {
    case -2: return glyph::AccidentalDoubleFlat;
    case -1: return glyph::AccidentalFlat;
    case 1: return glyph::AccidentalSharp;
    case 2: return glyph::AccidentalDoubleSharp;
    default: return glyph::AccidentalNatural;
    }
}

// Either spelling is accepted, "color" first; with neither, the invalid QColor lets callers fall
// back to their own colour.
QColor tagColor(const ArTag& tag)
{
    const TagParam* parameter = tag.param(QStringLiteral("color"));
    if (!parameter)
        parameter = tag.param(QStringLiteral("colour"));
    return parameter ? parseColor(parameter->value) : QColor();
}

QRectF itemBounds(const GrItem& item)
{
    switch (item.kind) {
    // The font box is in staff spaces and is relative to the glyph's origin, so it is scaled and
    // then offset by the position.
    case GrItem::Glyph: {
        const QRectF box = MusicFont::instance().bbox(item.glyph);
        return QRectF(item.pos.x() + box.left() * kSpace * item.scale, item.pos.y() + box.top() * kSpace * item.scale,
                      box.width() * kSpace * item.scale, box.height() * kSpace * item.scale);
    }
    case GrItem::Line: {
        // The rectangle is normalized for lines drawn leftward or upward, then grows by half the
        // thickness on every side.
        const double half = item.thickness / 2;
        return QRectF(item.line.p1(), item.line.p2()).normalized().adjusted(-half, -half, half, half);
    }
    case GrItem::Shape:
        return item.shape.boundingRect();
    // Text is measured with a serif font of at least one pixel; it is centred unless aligned. Its
    // top is the baseline minus the ascent.
    case GrItem::Text: {
        QFont font(QStringLiteral("serif"));
        font.setPixelSize(std::max(1, int(item.textSize)));
        font.setItalic(item.italic);
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(item.text);
        double x = item.pos.x() - width / 2;
        if (item.align == GrItem::Align::Left)
            x = item.pos.x();
        else if (item.align == GrItem::Align::Right)
            x = item.pos.x() - width;
        return QRectF(x, item.pos.y() - metrics.ascent(), width, metrics.height());
    }
    }
    return QRectF();
}

void translateItem(GrItem& item, double dx, double dy)
{
    // pos and line move for every kind, so their unused values stay consistent; only Shape items
    // also move their path.
    item.pos += QPointF(dx, dy);
    item.line.translate(dx, dy);
    if (item.kind == GrItem::Shape)
        item.shape.translate(dx, dy);
}

} // namespace layout
} // namespace gmn
