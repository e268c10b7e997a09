/*
 * Draws the graded onset offsets of a score's notes as stems around a zero line, with guide lines
 * for the three thresholds. setEntry keeps `m_entries` sorted by note index with at most one entry
 * per index. paint places each entry at the centre x of that note's bounding rect from the score,
 * and at a y scaled from its offset. The score's noteBoundingRectsChanged signal triggers a
 * repaint, so the stems follow the layout.
 */
#include "score/TimingViewItem.h"

#include "score/AnswerTrace.h"
#include "score/Score.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The grade colours of the pages (Theme.qml).
QColor gradeColour(int accuracy)
{
    // Grade 1 is green; 2, 3, 6 and 7 are amber; 4, 5, 8 and 9 are orange; 10 is red; any other
    // value, 0 included, is grey.
    switch (accuracy) {
    case 1: return QColor(0x2e, 0x9e, 0x44);
    case 2:
    case 3:
    case 6:
    case 7: return QColor(0xd9, 0x9a, 0x00);
    case 4:
    case 5:
    case 8:
    case 9: return QColor(0xe8, 0x59, 0x0c);
    case 10: return QColor(0xd6, 0x28, 0x28);
    default: return QColor(0x8a, 0x8f, 0x98);
    }
}

} // namespace

TimingViewItem::TimingViewItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TimingViewItem::setScore(Score* score)
{
    if (mp_score == score)
        return;
    // The old score's connection goes first, so its layout changes no longer repaint this item; a
    // null score leaves no connection at all.
    disconnect(m_rectsConnection);
    mp_score = score;
    if (score)
        m_rectsConnection = connect(score, &Score::noteBoundingRectsChanged, this, [this] { update(); });
    update();
    emit scoreChanged();
}

void TimingViewItem::setThresholds(double perfect, double slight, double severe)
{
    m_perfect = perfect;
    m_slight = slight;
    m_severe = severe;
    update();
}

void TimingViewItem::setEntry(const Entry& entry)
{
    for (Entry& e : m_entries) {
        if (e.index == entry.index) {
            e = entry;
            update();
            emit entriesChanged();
            return;
        }
    }
    // An index not yet present is appended and the list re-sorted. The replace path above keeps
    // the order, since the index stays the same.
    m_entries << entry;
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    update();
    emit entriesChanged();
}

void TimingViewItem::clear()
{
    m_entries.clear();
    update();
    emit entriesChanged();
}

QVariant TimingViewItem::offsetMs(int index) const
{
    // A note without input (NaN offset) gives an invalid value, just like an ungraded note. For
    // example, an offset of 0.0425 s rounds to 43 ms.
    for (const Entry& e : m_entries)
        if (e.index == index && !std::isnan(e.offset))
            return QVariant::fromValue(static_cast<int>(std::lround(e.offset * 1000.0)));
    return QVariant();
}

QString TimingViewItem::label(int index) const
{
    for (const Entry& e : m_entries)
        if (e.index == index)
            return trace::offsetLabel(e.offset);
    return QString();
}

void TimingViewItem::paint(QPainter* painter)
{
    if (width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter->font();
    // The text scales with the strip height but stays between 9 and 14 px: a height of 70 gives 10
    // px, and a height of 210 gives 14 px.
    font.setPixelSize(std::max(9, std::min(14, int(height() / 7))));
    painter->setFont(font);
    const double mid = height() / 2;
    // The edges lie 15% beyond the severe threshold, and larger offsets are clamped there. With
    // severe 0.25 s the range is 0.2875 s; at a height of 100, mid is 50 and half is 46, so an
    // offset of 0.25 s sits at 50 − 0.25/0.2875·46 = 10. Late offsets go up and early ones down,
    // with a 4 px margin.
    const double range = m_severe * 1.15; // seconds at the top and bottom edges
    const double half = height() / 2 - 4;
    auto yOf = [&](double seconds) {
        const double s = std::max(-range, std::min(range, seconds));
        return mid - s / range * half;
    };

    // Guides: the zero line and each threshold on both sides.
    painter->setPen(QPen(QColor(0x5b, 0x66, 0x75), 1));
    painter->drawLine(QPointF(0, mid), QPointF(width(), mid));
    const struct {
        double seconds;
        QColor colour;
    } guides[] = {{m_perfect, QColor(0x2e, 0x9e, 0x44)}, {m_slight, QColor(0xd9, 0x9a, 0x00)}, {m_severe, QColor(0xd6, 0x28, 0x28)}};
    for (const auto& g : guides) {
        QColor c = g.colour;
        c.setAlpha(150);
        painter->setPen(QPen(c, 1, Qt::DashLine));
        // Each threshold is drawn once on the late side and once on the early side.
        for (int side : {1, -1})
            painter->drawLine(QPointF(0, yOf(side * g.seconds)), QPointF(width(), yOf(side * g.seconds)));
    }
    painter->setPen(QColor(0x5b, 0x66, 0x75));
    const QString lateText = tr("late");
    const QString earlyText = tr("early");
    painter->drawText(QRectF(2, 0, 120, font.pixelSize() + 2), Qt::AlignLeft | Qt::AlignTop, lateText);
    painter->drawText(QRectF(2, height() - font.pixelSize() - 2, 120, font.pixelSize() + 2), Qt::AlignLeft | Qt::AlignBottom,
                      earlyText);
    // The severe threshold's value, just inside its upper guide.
    painter->drawText(QRectF(width() - 122, yOf(m_severe) + 1, 120, font.pixelSize() + 2), Qt::AlignRight | Qt::AlignTop,
                      QStringLiteral("\u00b1") + QString::number(std::lround(m_severe * 1000)) + QStringLiteral(" ms"));

    // The notes.
    QVariantList rects;
    // Without a score, `rects` stays empty, so no entry is drawn.
    if (mp_score)
        rects = mp_score->noteBoundingRects();
    for (const Entry& e : m_entries) {
        // Entries whose index lies outside the score's notes, or whose note has an empty rect, are
        // skipped.
        if (e.index < 0 || e.index >= rects.size())
            continue;
        const QRectF r = rects[e.index].toRectF();
        if (r.isEmpty())
            continue;
        const double x = r.center().x();
        const QColor colour = gradeColour(e.accuracy);
        const QString text = trace::offsetLabel(e.offset);
        // A note without input gets a cross on the zero line and its label below, with no stem.
        if (std::isnan(e.offset)) {
            painter->setPen(QPen(colour, 2));
            painter->drawLine(QPointF(x - 4, mid - 4), QPointF(x + 4, mid + 4));
            painter->drawLine(QPointF(x - 4, mid + 4), QPointF(x + 4, mid - 4));
            painter->drawText(QRectF(x - 40, mid + 5, 80, font.pixelSize() + 2), Qt::AlignHCenter | Qt::AlignTop, text);
            continue;
        }
        const double y = yOf(e.offset);
        painter->setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(x, mid), QPointF(x, y));
        painter->setBrush(colour);
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(QPointF(x, y), 4, 4);
        painter->setPen(colour);
        // The number on the far side of the dot from the zero line, inside the strip.
        const bool late = e.offset >= 0;
        // A late label goes above the dot and an early one below, each clamped so it stays inside
        // the strip.
        const double textTop = late ? std::max(0.0, y - font.pixelSize() - 6) : std::min(height() - font.pixelSize() - 2, y + 6);
        painter->drawText(QRectF(x + 6, textTop, 90, font.pixelSize() + 2), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}
