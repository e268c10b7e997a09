/*
 * Draws a sung-pitch trace over a score. setExpectedNotes and appendPoints feed it and keep the
 * count of points outside their note's band current. paint builds a time axis from the score's
 * note heads, maps keys onto a padded vertical range, then draws each note's band with its median
 * label and the smoothed curve segment by segment. The connection made in setScore repaints
 * whenever the note rectangles change.
 */
#include "score/PitchTraceItem.h"

#include "score/Score.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Grey marks curve segments where no note is expected, that is where centsOff gives NaN.
const QColor kInTune(0x2e, 0x9e, 0x44);
const QColor kOff(0xd6, 0x28, 0x28);
const QColor kUnexpected(0x8a, 0x8f, 0x98);
const QColor kBand(0x2e, 0x9e, 0x44, 48);
const QColor kBandEdge(0x2e, 0x9e, 0x44, 110);
// Frames further apart than this are not joined: the voice stopped in between.
constexpr double kMaxGap = 0.08;

} // namespace

PitchTraceItem::PitchTraceItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PitchTraceItem::setScore(Score* score)
{
    if (mp_score == score)
        return;
    // Dropping the old connection first keeps a previous score from still triggering repaints.
    disconnect(m_rectsConnection);
    mp_score = score;
    if (score)
        m_rectsConnection = connect(score, &Score::noteBoundingRectsChanged, this, [this] { update(); });
    update();
    emit scoreChanged();
}

void PitchTraceItem::setExpectedNotes(const QVector<trace::ExpectedNote>& notes)
{
    m_notes = notes;
    m_outside = 0;
    // The outside count depends on the notes, so every stored point is judged again against the
    // new set.
    for (const trace::Point& p : m_points)
        m_outside += trace::outsideBand(m_notes, p) ? 1 : 0;
    update();
    emit notesChanged();
    emit pointsChanged();
}

void PitchTraceItem::appendPoints(const QVector<trace::Point>& points)
{
    if (points.isEmpty())
        return;
    m_points.reserve(m_points.size() + points.size());
    for (const trace::Point& p : points) {
        m_points << p;
        // Only the new points are judged; earlier ones keep their counts until the notes change.
        m_outside += trace::outsideBand(m_notes, p) ? 1 : 0;
    }
    update();
    emit pointsChanged();
}

void PitchTraceItem::clear()
{
    m_points.clear();
    m_outside = 0;
    update();
    emit pointsChanged();
}

double PitchTraceItem::medianCents(int n) const
{
    return trace::medianCents(m_notes, n, m_points);
}

trace::TimeAxis PitchTraceItem::timeAxis() const
{
    QVector<QRectF> rects;
    if (mp_score)
        for (const QVariant& r : mp_score->noteBoundingRects())
            rects << r.toRectF();
    const QVector<double> allHeads = trace::headsOf(rects);
    QVector<double> heads;
    for (const trace::ExpectedNote& n : m_notes)
        heads << (n.index >= 0 && n.index < allHeads.size() ? allHeads[n.index] : std::nan(""));
    double span = 0;
    if (!m_notes.isEmpty())
        span = m_notes.last().end - m_notes.first().start;
    // For example, notes spanning 0 to 4 on a 400-wide item give 100 per time unit; 100 is also
    // the fallback for a zero or negative span.
    return trace::TimeAxis(m_notes, heads, span > 0 ? width() / span : 100.0);
}

void PitchTraceItem::paint(QPainter* painter)
{
    QElapsedTimer clock;
    clock.start();
    // Returning here, or on an invalid axis, skips the paint count and timing at the end.
    if (m_notes.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const trace::TimeAxis axis = timeAxis();
    if (!axis.isValid())
        return;

    // Pitch range: the expected notes with room around them.
    double lo = m_notes.first().key, hi = lo;
    for (const trace::ExpectedNote& n : m_notes) {
        lo = std::min(lo, n.key);
        hi = std::max(hi, n.key);
    }
    // Pad 2.5 keys on each side and widen to at least 8: keys 60 and 62 give 57.5..64.5, a span of
    // 7, grown by 0.5 on each side to 57..65.
    lo -= 2.5;
    hi += 2.5;
    if (hi - lo < 8) {
        const double grow = (8 - (hi - lo)) / 2;
        lo -= grow;
        hi += grow;
    }
    const double top = 6, bottom = height() - 6;
    auto yOf = [&](double key) {
        const double y = top + (hi - key) / (hi - lo) * (bottom - top);
        // Higher keys draw higher; keys outside the range are clamped to the 6-pixel margins
        // instead of leaving the item.
        return std::min(bottom, std::max(top, y));
    };
    const double bandHalf = trace::kBandCents / 100.0;

    // The bands, from one note head to the next.
    painter->setRenderHint(QPainter::Antialiasing, true);
    QFont font = painter->font();
    font.setPixelSize(std::max(9, int(height() / 14)));
    painter->setFont(font);
    for (int i = 0; i < m_notes.size(); ++i) {
        const trace::ExpectedNote& n = m_notes[i];
        const double x0 = axis.x(n.start) - 4;
        // The band ends 6 pixels before the note's end but is always at least 8 pixels wide.
        const double x1 = std::max(x0 + 8, axis.x(n.end) - 6);
        const QRectF band(QPointF(x0, yOf(n.key + bandHalf)), QPointF(x1, yOf(n.key - bandHalf)));
        painter->setPen(QPen(kBandEdge, 1));
        painter->setBrush(kBand);
        painter->drawRoundedRect(band, 2, 2);
        const double median = trace::medianCents(m_notes, i, m_points);
        if (!std::isnan(median)) {
            // For example, a median of -12.4 rounds to -12 and reads as a minus sign, 12 and the
            // cent sign; zero gets no sign.
            const long c = std::lround(median);
            const QString label = (c > 0 ? QStringLiteral("+") : c < 0 ? QStringLiteral("\u2212")
                                                                       : QString())
                                  + QString::number(std::labs(c)) + QStringLiteral("\u00a2");
            painter->setPen(std::fabs(median) > trace::kBandCents ? kOff : kInTune);
            painter->drawText(QRectF(x0, band.top() - font.pixelSize() - 4, std::max(40.0, x1 - x0), font.pixelSize() + 2),
                              Qt::AlignLeft | Qt::AlignBottom, label);
        }
    }

    // The curve, one segment per pair of neighbouring frames, coloured by the later one. Each
    // frame is drawn at the median of itself and its two neighbours on either side (within the
    // same stretch of voice), so that a lone octave slip at an attack draws no spike.
    const QVector<trace::Point> shown = trace::smoothed(m_points, kMaxGap);
    painter->setBrush(Qt::NoBrush);
    const qreal penWidth = std::max(2.0, height() / 90);
    for (int i = 1; i < shown.size(); ++i) {
        const trace::Point& a = shown[i - 1];
        const trace::Point& b = shown[i];
        // A gap longer than kMaxGap, or a step back in time, leaves a break instead of a joining
        // line.
        if (b.time - a.time > kMaxGap || b.time < a.time)
            continue;
        const double cents = trace::centsOff(m_notes, b);
        const QColor colour = std::isnan(cents) ? kUnexpected : std::fabs(cents) > trace::kBandCents ? kOff
                                                                                                     : kInTune;
        painter->setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(axis.x(a.time), yOf(a.key)), QPointF(axis.x(b.time), yOf(b.key)));
    }
    ++m_paintCount;
    m_longestPaint = std::max(m_longestPaint, clock.nsecsElapsed() / 1000);
}
