/*
 * Paints one laid-out page with QPainter. The page is scaled uniformly to fit the target, and each
 * item is drawn in layout units and filled in its own colour or the score colour. Glyph outlines
 * come from the music font at 50 units per staff space times the item's scale. Lines become filled
 * rectangles, shapes are filled as they are, and text uses a serif font.
 */
#include "notation/render/GrScore.h"
#include "notation/render/MusicFont.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace gmn {

void drawPage(const GrScore& gr, int page, QPainter& painter, const QRectF& target, const QColor& scoreColor)
{
    // Pages that do not exist and empty targets draw nothing.
    if (page < 1 || page > int(gr.pages.size()) || target.width() <= 0 || target.height() <= 0)
        return;
    const GrPage& p = gr.pages[size_t(page - 1)];
    if (p.size.width() <= 0 || p.size.height() <= 0)
        return;
    const MusicFont& font = MusicFont::instance();
    // Uses the smaller ratio so the whole page fits: a 1000 x 2000 page in a 500 x 500 target gets
    // 0.25 and leaves space on the right.
    const double scale = std::min(target.width() / p.size.width(), target.height() / p.size.height());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    // Fills need no pen; Text sets one and puts NoPen back afterwards.
    painter.setPen(Qt::NoPen);
    for (const GrItem& it : p.items) {
        const QColor c = it.color.isValid() ? it.color : scoreColor;
        switch (it.kind) {
        case GrItem::Glyph: {
            const QPainterPath path = font.path(it.glyph);
            if (path.isEmpty())
                break;
            painter.save();
            painter.translate(it.pos);
            // One outline unit becomes one staff space (50 layout units) times the item's scale.
            painter.scale(kUnitsPerSpace * it.scale, kUnitsPerSpace * it.scale);
            painter.fillPath(path, c);
            painter.restore();
            break;
        }
        case GrItem::Line: {
            // Lines are filled rectangles around their centre line: crisp at any scale.
            const QLineF& l = it.line;
            const double len = l.length();
            if (len <= 0)
                break;
            // The normal of the line, thickness/2 long; the rectangle is the line moved by +n and
            // by -n.
            const QPointF n = QPointF(-(l.dy()), l.dx()) / len * (it.thickness / 2);
            QPainterPath path;
            path.moveTo(l.p1() + n);
            path.lineTo(l.p2() + n);
            path.lineTo(l.p2() - n);
            path.lineTo(l.p1() - n);
            path.closeSubpath();
            painter.fillPath(path, c);
            break;
        }
        case GrItem::Shape:
            painter.fillPath(it.shape, c);
            break;
        case GrItem::Text: {
            QFont f(QStringLiteral("serif"));
            f.setPixelSize(std::max(1, int(it.textSize)));
            f.setItalic(it.italic);
            painter.setFont(f);
            painter.setPen(c);
            const QRectF b = grItemBounds(it);
            // Starts at the left edge of the item's bounds, so the alignment comes from
            // grItemBounds and the y stays on the baseline.
            painter.drawText(QPointF(b.left(), it.pos.y()), it.text);
            painter.setPen(Qt::NoPen);
            break;
        }
        }
    }
    painter.restore();
}

} // namespace gmn
