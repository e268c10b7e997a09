// What the feedback drawn over and under a graded answer is made of, as plain values and pure
// functions: the expected notes on the answer's clock, the sung pitch as points, the mapping of
// answer time onto the drawn notes, and the timing offsets of a rhythm answer.
#pragma once

#include <QRectF>
#include <QString>
#include <QVector>

namespace trace {

// Half the width of the band of an expected note: within it the note counts as in tune.
constexpr double kBandCents = 50.0;

// An expected note on the answer's clock (0 = the moment the first note is due).
struct ExpectedNote {
    double start = 0; // s
    double end = 0;   // s
    double key = 0;   // MIDI key of the written pitch
    int index = -1;   // entry in the score's note list
};

// One sung frame on the answer's clock.
struct Point {
    double time = 0; // s
    double key = 0;  // fractional MIDI key: 100 cents per unit
};

// Fractional MIDI key of a frequency (A 440 Hz = 69); 0 for none.
double keyOfFrequency(double hz);

// The expected note sounding at `time`, or -1 (before, between rests, after).
int noteAt(const QVector<ExpectedNote>& notes, double time);
// Cents of `p` from the note expected at its time; NaN when none is.
double centsOff(const QVector<ExpectedNote>& notes, const Point& p);
// Outside the band of the note expected at its time (a point with no expected note is not).
bool outsideBand(const QVector<ExpectedNote>& notes, const Point& p);
// The median deviation in cents of the points within note `n`'s time; NaN with fewer than
// `minPoints` of them.
double medianCents(const QVector<ExpectedNote>& notes, int n, const QVector<Point>& points, int minPoints = 5);

// Each point's key replaced by the median of its own and up to two neighbours' on either side,
// among the neighbours less than `maxGap` seconds apart (a stretch of voice).
QVector<Point> smoothed(const QVector<Point>& points, double maxGap);

// Answer time onto x: piecewise linear through (onset, x of the note head) of every drawn note,
// continued past the ends with the nearest segment's slope.
class TimeAxis {
public:
    TimeAxis() = default;
    // `heads`: for each expected note, the x of its head (NaN when it is not drawn).
    TimeAxis(const QVector<ExpectedNote>& notes, const QVector<double>& heads, double fallbackPixelsPerSecond);
    bool isValid() const { return !m_t.isEmpty(); }
    double x(double time) const;

private:
    QVector<double> m_t;
    QVector<double> m_x;
    double m_slope = 0;
};

// The x of each note head from the score's note rectangles (centred on the head); NaN for an
// empty rectangle.
QVector<double> headsOf(const QVector<QRectF>& noteRects);

// The offset label of a rhythm answer's note: "+42 ms", "−120 ms", "0 ms"; "missed" without one.
QString offsetLabel(double offsetSeconds);

} // namespace trace
