// Small helpers shared by the passes of the layout.
#include "notation/render/LayoutContext.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>

namespace gmn {
namespace layout {

bool ratLess(const Rational& a, const Rational& b) { return a < b; }

int naturalSemitone(int step)
{
    static const int s[] = { 0, 2, 4, 5, 7, 9, 11 };
    return s[std::clamp(step, 0, 6)];
}

int alterationOf(const ArEvent& e)
{
    int alt = e.semitone - naturalSemitone(e.step);
    while (alt > 6)
        alt -= 12;
    while (alt < -6)
        alt += 12;
    return std::clamp(alt + e.accidentals, -2, 2);
}

char16_t accidentalGlyph(int alt)
{
    switch (alt) {
    case -2: return glyph::AccidentalDoubleFlat;
    case -1: return glyph::AccidentalFlat;
    case 1: return glyph::AccidentalSharp;
    case 2: return glyph::AccidentalDoubleSharp;
    default: return glyph::AccidentalNatural;
    }
}

QColor tagColor(const ArTag& t)
{
    const TagParam* p = t.param(QStringLiteral("color"));
    if (!p)
        p = t.param(QStringLiteral("colour"));
    return p ? parseColor(p->value) : QColor();
}

QRectF itemBounds(const GrItem& it)
{
    switch (it.kind) {
    case GrItem::Glyph: {
        const QRectF b = MusicFont::instance().bbox(it.glyph);
        return QRectF(it.pos.x() + b.left() * SP * it.scale, it.pos.y() + b.top() * SP * it.scale,
                      b.width() * SP * it.scale, b.height() * SP * it.scale);
    }
    case GrItem::Line: {
        const double h = it.thickness / 2;
        return QRectF(it.line.p1(), it.line.p2()).normalized().adjusted(-h, -h, h, h);
    }
    case GrItem::Shape:
        return it.shape.boundingRect();
    case GrItem::Text: {
        QFont f(QStringLiteral("serif"));
        f.setPixelSize(std::max(1, int(it.textSize)));
        f.setItalic(it.italic);
        const QFontMetricsF fm(f);
        const double w = fm.horizontalAdvance(it.text);
        const double x = it.align < 0 ? it.pos.x() : it.align > 0 ? it.pos.x() - w : it.pos.x() - w / 2;
        return QRectF(x, it.pos.y() - fm.ascent(), w, fm.height());
    }
    }
    return QRectF();
}

void translateItem(GrItem& it, double dx, double dy)
{
    it.pos += QPointF(dx, dy);
    it.line.translate(dx, dy);
    if (it.kind == GrItem::Shape)
        it.shape.translate(dx, dy);
}

} // namespace layout
} // namespace gmn
