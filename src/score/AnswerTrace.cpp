/*
 * Pure helpers behind the answer feedback, all on one clock in seconds. They convert frequency to
 * fractional MIDI keys, find the note expected at a time and the deviation from it in cents, and
 * median-smooth the sung pitch. They also map answer time onto drawn x through anchors from
 * headsOf, and format rhythm offsets.
 */
#include "score/AnswerTrace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trace {

double keyOfFrequency(double hz)
{
    // Twelve keys per octave around 69: 880 Hz gives 81 and 220 Hz gives 57. Zero or negative
    // input yields 0 without taking a logarithm.
    return hz > 0 ? 69.0 + 12.0 * std::log2(hz / 440.0) : 0.0;
}

int noteAt(const QVector<ExpectedNote>& notes, double time)
{
    // A linear scan over half-open intervals, so a time exactly at one note's end belongs to the
    // next note. The first match wins if notes overlap.
    for (int i = 0; i < notes.size(); ++i)
        if (time >= notes[i].start && time < notes[i].end)
            return i;
    return -1;
}

double centsOff(const QVector<ExpectedNote>& notes, const Point& p)
{
    const int n = noteAt(notes, p.time);
    if (n < 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * (p.key - notes[n].key);
}

bool outsideBand(const QVector<ExpectedNote>& notes, const Point& p)
{
    const double c = centsOff(notes, p);
    // Points in rests give NaN and are excluded first. Key 60.6 against a written 60 is 60 cents,
    // beyond the 50-cent half-width.
    return !std::isnan(c) && std::fabs(c) > kBandCents;
}

double medianCents(const QVector<ExpectedNote>& notes, int n, const QVector<Point>& points, int minPoints)
{
    if (n < 0 || n >= notes.size())
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> cents;
    for (const Point& p : points)
        if (p.time >= notes[n].start && p.time < notes[n].end)
            cents.push_back(100.0 * (p.key - notes[n].key));
    // std::max means at least one point is needed even when minPoints is zero or negative.
    if (static_cast<int>(cents.size()) < std::max(1, minPoints))
        return std::numeric_limits<double>::quiet_NaN();
    const size_t mid = cents.size() / 2;
    // nth_element leaves the middle value at mid with every smaller value before it, so for an
    // even count the lower middle is the largest of that front half. For cents {10, 20, 30, 40},
    // upper is 30, lower is 20 and the median is 25.
    std::nth_element(cents.begin(), cents.begin() + static_cast<long>(mid), cents.end());
    if (cents.size() % 2)
        return cents[mid];
    const double upper = cents[mid];
    const double lower = *std::max_element(cents.begin(), cents.begin() + static_cast<long>(mid));
    return (lower + upper) / 2;
}

QVector<Point> smoothed(const QVector<Point>& points, double maxGap)
{
    QVector<Point> out = points;
    const int n = points.size();
    double window[5];
    for (int i = 0; i < n; ++i) {
        int count = 0;
        window[count++] = points[i].key;
        // Walks out at most two points each way and stops at the first gap of maxGap or more, so a
        // neighbour across a silence never enters the window of at most five keys.
        for (int j = i - 1; j >= std::max(0, i - 2) && points[j + 1].time - points[j].time < maxGap; --j)
            window[count++] = points[j].key;
        for (int j = i + 1; j <= std::min(n - 1, i + 2) && points[j].time - points[j - 1].time < maxGap; ++j)
            window[count++] = points[j].key;
        std::sort(window, window + count);
        // Keys 60, 60, 72, 60, 60 in one stretch give 60 for the middle point, removing the single
        // jump. An even count averages the two middle values.
        out[i].key = count % 2 ? window[count / 2] : (window[count / 2 - 1] + window[count / 2]) / 2;
    }
    return out;
}

TimeAxis::TimeAxis(const QVector<ExpectedNote>& notes, const QVector<double>& heads, double fallbackPixelsPerSecond)
{
    // Notes beyond the shorter of the two lists are ignored. Undrawn notes (NaN heads) and anchors
    // that would not increase in both time and x are skipped, so m_t stays sorted for upper_bound.
    for (int i = 0; i < notes.size() && i < heads.size(); ++i) {
        if (std::isnan(heads[i]))
            continue;
        // Keep time and x both increasing (a layout quirk must not fold the axis back).
        if (!m_t.isEmpty() && (notes[i].start <= m_t.last() || heads[i] <= m_x.last()))
            continue;
        m_t << notes[i].start;
        m_x << heads[i];
    }
    m_slope = fallbackPixelsPerSecond;
    if (m_t.size() >= 2)
        m_slope = (m_x.last() - m_x.first()) / (m_t.last() - m_t.first());
}

double TimeAxis::x(double time) const
{
    if (m_t.isEmpty())
        return 0;
    if (m_t.size() == 1)
        return m_x[0] + (time - m_t[0]) * m_slope;
    const int last = m_t.size() - 1;
    if (time <= m_t[0])
        return m_x[0] + (time - m_t[0]) * (m_x[1] - m_x[0]) / (m_t[1] - m_t[0]);
    if (time >= m_t[last])
        return m_x[last] + (time - m_t[last]) * (m_x[last] - m_x[last - 1]) / (m_t[last] - m_t[last - 1]);
    // upper_bound finds the first anchor after `time`, so i is the segment's left end. The earlier
    // checks keep i within 0..last-1.
    const int i = static_cast<int>(std::upper_bound(m_t.begin(), m_t.end(), time) - m_t.begin()) - 1;
    return m_x[i] + (time - m_t[i]) * (m_x[i + 1] - m_x[i]) / (m_t[i + 1] - m_t[i]);
}

QVector<double> headsOf(const QVector<QRectF>& noteRects)
{
    QVector<double> out;
    out.reserve(noteRects.size());
    for (const QRectF& r : noteRects)
        out << (r.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : r.center().x());
    return out;
}

QString offsetLabel(double offsetSeconds)
{
    if (std::isnan(offsetSeconds))
        return QStringLiteral("missed");
    // Rounds to whole milliseconds: 0.0424 s gives "+42 ms". Anything under half a millisecond
    // prints "0 ms" with no sign, and negatives use the Unicode minus sign.
    const long ms = std::lround(offsetSeconds * 1000.0);
    if (ms == 0)
        return QStringLiteral("0 ms");
    return (ms > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::labs(ms)) + QStringLiteral(" ms");
}

} // namespace trace
