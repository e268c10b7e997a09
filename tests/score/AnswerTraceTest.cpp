// The pure parts of the feedback over a graded answer: pitch in cents against the expected
// notes, the time axis along the drawn notes, and the labels of timing offsets.
#include "score/AnswerTrace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using trace::ExpectedNote;
using trace::Point;

// The notes cover 0 to 1.5 s and 2.0 to 3.0 s, so a time in the gap, before 0 or after 3.0 has no
// expected note.
QVector<ExpectedNote> melody()
{
    // c d e at 0, 0.5, 1.0 s, half a second each, then a rest, then g at 2.0 s.
    return {{0.0, 0.5, 60, 0}, {0.5, 1.0, 62, 1}, {1.0, 1.5, 64, 2}, {2.0, 3.0, 67, 4}};
}

TEST(AnswerTrace, KeyOfFrequency)
{
    // Keys follow the MIDI scale, 69 + 12·log2(f/440): 440 Hz gives 69, and a factor of 2^(0.3/12)
    // adds 0.3 of a key, which is 30 cents.
    EXPECT_DOUBLE_EQ(trace::keyOfFrequency(440.0), 69.0);
    EXPECT_NEAR(trace::keyOfFrequency(261.6256), 60.0, 1e-4);
    EXPECT_NEAR(trace::keyOfFrequency(440.0 * std::pow(2.0, 0.3 / 12)), 69.3, 1e-9); // 30 cents sharp
    // A zero or negative frequency has no logarithm and gives key 0 instead of NaN or infinity.
    EXPECT_EQ(trace::keyOfFrequency(0), 0.0);
    EXPECT_EQ(trace::keyOfFrequency(-5), 0.0);
}

// Cents are 100 times the distance in keys from the note sounding then: at 0.6 s that is d (62),
// so key 61.4 gives −60. The cases put the band's edge between 49 and 51 cents on either side, and
// a time without a note is never outside it.
TEST(AnswerTrace, CentsAgainstTheNoteExpectedAtThatTime)
{
    const auto notes = melody();
    struct Case {
        double time, key;
        double cents; // NaN: no note expected then
        bool outside;
    } cases[] = {
        {0.1, 60.0, 0, false}, {0.2, 60.49, 49, false}, {0.3, 60.51, 51, true}, {0.6, 61.4, -60, true}, {1.2, 64.2, 20, false}, {1.7, 64.0, NAN, false}, {2.5, 66.55, -45, false}, {3.2, 67.0, NAN, false}, {-0.2, 58.0, NAN, false}, {0.5, 62.0, 0, false}, // a note's own onset belongs to it
    };
    for (const Case& c : cases) {
        const Point p{c.time, c.key};
        const double got = trace::centsOff(notes, p);
        if (std::isnan(c.cents))
            EXPECT_TRUE(std::isnan(got)) << "t=" << c.time;
        else
            EXPECT_NEAR(got, c.cents, 1e-6) << "t=" << c.time;
        EXPECT_EQ(trace::outsideBand(notes, p), c.outside) << "t=" << c.time;
    }
}

TEST(AnswerTrace, MedianCentsPerNote)
{
    const auto notes = melody();
    QVector<Point> points;
    // Times 0 to 0.45 s all fall in note 0 (c, 60); nine frames read 60.2 and one 63, so the
    // median is 0.2 keys, 20 cents.
    for (int i = 0; i < 10; ++i)
        points << Point{0.05 * i, 60.0 + (i == 3 ? 3.0 : 0.2)}; // one stray frame
    EXPECT_NEAR(trace::medianCents(notes, 0, points), 20.0, 1e-6) << "a stray frame moves no median";
    EXPECT_TRUE(std::isnan(trace::medianCents(notes, 1, points))) << "no frames there";
    points.clear();
    points << Point{0.6, 62.1} << Point{0.7, 62.3};
    EXPECT_TRUE(std::isnan(trace::medianCents(notes, 1, points))) << "too few frames";
    // With the needed frame count lowered to 2, the median of 10 and 30 cents is their mean, 20.
    EXPECT_NEAR(trace::medianCents(notes, 1, points, 2), 20.0, 1e-6);
    EXPECT_TRUE(std::isnan(trace::medianCents(notes, 7, points)));
}

TEST(AnswerTrace, SmoothingRemovesALoneSlipButKeepsSteps)
{
    QVector<Point> points;
    for (int i = 0; i < 12; ++i)
        points << Point{0.01 * i, i < 6 ? 60.0 : 62.0};
    points[3].key = 72.0;                            // an octave slip
    points << Point{1.0, 50.0} << Point{1.01, 50.0}; // after a gap: a stretch of its own
    // Points lie 0.01 s apart; within the 0.05 s window the slip at point 3 is outvoted by its
    // 60s, while the step from 60 to 62 at point 6 stays in place.
    const QVector<Point> s = trace::smoothed(points, 0.05);
    ASSERT_EQ(s.size(), points.size());
    EXPECT_DOUBLE_EQ(s[3].key, 60.0);
    EXPECT_DOUBLE_EQ(s[3].time, points[3].time);
    EXPECT_DOUBLE_EQ(s[4].key, 60.0);
    EXPECT_DOUBLE_EQ(s[7].key, 62.0) << "a step stays a step";
    EXPECT_DOUBLE_EQ(s[11].key, 62.0);
    EXPECT_DOUBLE_EQ(s[12].key, 50.0) << "nothing is taken across a gap";
    EXPECT_TRUE(trace::smoothed({}, 0.05).isEmpty());
}

TEST(AnswerTrace, TimeAxisRunsThroughTheNoteHeads)
{
    const auto notes = melody();
    const QVector<double> heads{100, 150, 200, 300};
    // x is interpolated between (onset, head) pairs 0→100, 0.5→150, 1.0→200 and 2.0→300, so 0.25 s
    // gives 125 and 1.5 s gives 250; both outer slopes are 100 a second, giving 400 at 3.0 s and
    // 50 at −0.5 s.
    const trace::TimeAxis axis(notes, heads, 50);
    ASSERT_TRUE(axis.isValid());
    EXPECT_DOUBLE_EQ(axis.x(0.0), 100);
    EXPECT_DOUBLE_EQ(axis.x(0.25), 125);
    EXPECT_DOUBLE_EQ(axis.x(1.5), 250);
    EXPECT_DOUBLE_EQ(axis.x(2.0), 300);
    EXPECT_DOUBLE_EQ(axis.x(3.0), 400) << "past the last head: the last segment's slope";
    EXPECT_DOUBLE_EQ(axis.x(-0.5), 50) << "before the first head: the first segment's slope";
}

TEST(AnswerTrace, TimeAxisSkipsUndrawnAndBackwardHeads)
{
    const auto notes = melody();
    const QVector<double> heads{100, std::nan(""), 90, 300}; // one not drawn, one folding back
    // The NaN head and the head at 90, left of 100, are dropped; 1.0 s then lies halfway between
    // 0→100 and 2.0→300, at 200.
    const trace::TimeAxis axis(notes, heads, 50);
    EXPECT_DOUBLE_EQ(axis.x(1.0), 200);
    EXPECT_DOUBLE_EQ(axis.x(2.0), 300);

    // With one head at 40 for onset 0, the third argument is the slope: 40 + 0.5 × 80 = 80.
    const trace::TimeAxis single(QVector<ExpectedNote>{{0.0, 1.0, 60, 0}}, {40}, 80);
    EXPECT_DOUBLE_EQ(single.x(0.5), 80) << "one head: the fallback slope";
    EXPECT_FALSE(trace::TimeAxis(notes, {}, 50).isValid());
}

TEST(AnswerTrace, HeadsFromNoteRectangles)
{
    // Each head is its rectangle's horizontal centre: 10 + 20/2 = 20 and 50 + 10/2 = 55; an empty
    // rectangle gives NaN, so the list keeps one entry per note.
    const QVector<double> heads = trace::headsOf({QRectF(10, 0, 20, 40), QRectF(), QRectF(50, 5, 10, 10)});
    ASSERT_EQ(heads.size(), 3);
    EXPECT_DOUBLE_EQ(heads[0], 20);
    EXPECT_TRUE(std::isnan(heads[1]));
    EXPECT_DOUBLE_EQ(heads[2], 55);
}

TEST(AnswerTrace, OffsetLabels)
{
    // Seconds are rounded to whole milliseconds: 0.2496 gives +250 and ±0.0004 both give 0 ms with
    // no sign; positive offsets carry a plus, negative ones the minus sign U+2212, and NaN reads
    // missed.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.042, "+42 ms"}, {-0.12, "\u2212"
                                            "120 ms"},
                 {0.0004, "0 ms"},
                 {-0.0004, "0 ms"},
                 {0.2496, "+250 ms"},
                 {NAN, "missed"}};
    for (const auto& c : cases)
        EXPECT_EQ(trace::offsetLabel(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

} // namespace
