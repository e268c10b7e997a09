// The feedback drawn over and under a graded answer, without sound devices: the timing view
// shows each tap's offset exactly as the evaluator measured it, with its thresholds; the pitch
// trace receives the detector's estimates of a synthetic melody through the lock-free queue,
// places them against the expected notes, drops (and counts) rather than blocks when nobody
// drains, and draws in a fraction of a frame.
#include "debug/Debugging.h"
#include "exercise/Evaluator.h"
#include "facades/PitchTraceController.h"
#include "facades/TimingController.h"
#include "pitch/MicrophonePipeline.h"
#include "score/PitchTraceItem.h"
#include "score/Score.h"
#include "score/TimingViewItem.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<Score> makeScore(const QString& gmn, int tempo)
{
    auto score = std::make_unique<Score>();
    score->setTempo(tempo);
    if (!score->setGMNCode(gmn))
        return nullptr;
    score->setTempo(tempo);
    return score;
}

// --- the timing view ---------------------------------------------------------------------

// Taps at known offsets from the written onsets of a rhythm with a rest; every shown number is
// the evaluator's own offset, rounded to the millisecond, with its grade.
TEST(TimingView, ShowsTheEvaluatorsOffsets)
{
    // At 60 bpm: onsets 0, 1, 1.5, 2, (rest 3), 4, 6 s.
    auto answer = makeScore(QStringLiteral("[ \\meter<\"4/4\"> c1/4 c/8 c c/4 _ | c/2 c/2 ]"), 60);
    ASSERT_TRUE(answer);
    Evaluator evaluator(answer.get());
    evaluator.setMode(Evaluator::ModeRhythm);
    TimingViewItem view;
    TimingController controller;
    controller.setView(&view);
    controller.setEvaluator(&evaluator);
    EXPECT_DOUBLE_EQ(view.perfect(), 0.075);
    EXPECT_DOUBLE_EQ(view.slight(), 0.15);
    EXPECT_DOUBLE_EQ(view.severe(), 0.25);

    const struct {
        int index;        // note list entry the tap is for
        double offset;    // s from its onset
        int ms;           // shown
        const char* text; // drawn label
        int accuracy;
    } taps[] = {
        {0, 0.012, 12, "+12 ms", Evaluator::PERFECT},
        {1, -0.1, -100, "\u2212"
                        "100 ms",
         Evaluator::EARLY},
        {2, 0.14, 140, "+140 ms", Evaluator::LATE},
        {3, -0.2, -200, "\u2212"
                        "200 ms",
         Evaluator::VERY_EARLY},
        {5, 0.2304, 230, "+230 ms", Evaluator::VERY_LATE},
    };
    const QList<NoteInfo>& notes = answer->noteInfoList();
    ASSERT_EQ(notes.size(), 7);
    for (const auto& tap : taps) {
        const double at = notes[tap.index].timeSegment.start + tap.offset;
        EXPECT_FALSE(evaluator.evaluate(Pitch::C, -1, at));
    }
    QCoreApplication::processEvents();
    // The last note is never tapped: graded at the end, shown as missed.
    evaluator.processUnevaluated();
    QCoreApplication::processEvents();

    ASSERT_EQ(view.entryCount(), 6) << "five taps and the missed note; the rest has no grade";
    for (const auto& tap : taps) {
        const Evaluator::EvaluationEntry& entry = evaluator.evaluationList()[tap.index];
        ASSERT_TRUE(entry.evaluated);
        EXPECT_EQ(entry.rhythmAccuracy, tap.accuracy) << tap.index;
        EXPECT_NEAR(entry.timingOffset, tap.offset, 1e-9) << tap.index;
        ASSERT_TRUE(view.offsetMs(tap.index).isValid()) << tap.index;
        EXPECT_EQ(view.offsetMs(tap.index).toInt(), tap.ms) << tap.index;
        EXPECT_EQ(view.offsetMs(tap.index).toInt(), int(std::lround(entry.timingOffset * 1000))) << tap.index;
        EXPECT_EQ(view.label(tap.index), QString::fromUtf8(tap.text)) << tap.index;
    }
    for (const TimingViewItem::Entry& e : view.entries())
        EXPECT_EQ(e.accuracy, evaluator.evaluationList()[e.index].rhythmAccuracy) << e.index;
    EXPECT_FALSE(view.offsetMs(6).isValid());
    EXPECT_EQ(view.label(6), QStringLiteral("missed"));
    EXPECT_TRUE(view.label(4).isEmpty()) << "the rest";

    // The next run starts empty, with the thresholds the engine set.
    evaluator.setRhythmThresholds(0.15, 0.28, 0.4);
    evaluator.reset();
    controller.setEvaluator(&evaluator);
    EXPECT_EQ(view.entryCount(), 0);
    EXPECT_DOUBLE_EQ(view.severe(), 0.4);
}

TEST(TimingView, PitchGradesAreNotTimingFeedback)
{
    auto answer = makeScore(QStringLiteral("[ c1/4 d e ]"), 60);
    ASSERT_TRUE(answer);
    Evaluator evaluator(answer.get());
    evaluator.setMode(Evaluator::ModePitch);
    TimingViewItem view;
    TimingController controller;
    controller.setView(&view);
    controller.setEvaluator(&evaluator);
    evaluator.evaluate(Pitch::C, 4, 0.03);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.entryCount(), 0);
    EXPECT_NEAR(evaluator.evaluationList()[0].timingOffset, 0.03, 1e-9) << "the offset is measured all the same";
}

// --- the pitch trace ---------------------------------------------------------------------

// Sung-like tones: a fundamental with a few harmonics, a little vibrato and soft edges.
void singInto(PitchDetector& detector, const std::vector<std::pair<double, double>>& notes, double noteSeconds)
{
    const int rate = PitchDetector::kSamplingRate;
    double phase = 0;
    for (const auto& n : notes) {
        const double hz = n.first;
        const double level = n.second;
        const int count = int(noteSeconds * rate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            const double edge = std::min(1.0, std::min(t / 0.02, (noteSeconds - t) / 0.03));
            const double f = hz * (1.0 + 0.004 * std::sin(2 * kPi * 5.5 * t));
            phase += 2 * kPi * f / rate;
            const double v = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase);
            detector.addSample(level * edge * v / 1.75);
        }
    }
}

// The notes the detector reports (read after waitUntilIdle()).
struct NoteRecorder : PitchListener {
    std::vector<PitchEvent> notes;
    void newNote(PitchEvent* note) override { notes.push_back(*note); }
};

TEST(PitchTrace, ReceivesEstimatesAndPlacesThemAgainstTheNotes)
{
    // c d e at 120 bpm: half a second each.
    auto answer = makeScore(QStringLiteral("[ c1/4 d e ]"), 120);
    ASSERT_TRUE(answer);
    PitchTraceItem view;
    view.setSize(QSizeF(600, 160));
    QVector<trace::ExpectedNote> expected;
    for (int i = 0; i < answer->noteInfoList().size(); ++i) {
        const NoteInfo& n = answer->noteInfoList()[i];
        expected << trace::ExpectedNote{n.timeSegment.start, n.timeSegment.end, double(int(n.note) + 12 * (n.octave + 3) + 12), i};
    }
    view.setExpectedNotes(expected);
    view.setScore(answer.get());

    for (InputDetector kind : {InputDetector::Tracker, InputDetector::Classic}) {
        SCOPED_TRACE(inputDetectorName(kind));
        view.clear();
        NoteRecorder notes;
        auto detector = createMicrophonePitchDetector(&notes, kind);
        PitchTraceController controller;
        controller.setView(&view);
        // The capture's clock starts half a second before the first note here.
        controller.follow(detector.get(), 0.5);
        EXPECT_TRUE(controller.tracing());
        // As the question engine tells it: the expected notes on the capture's clock.
        std::vector<PitchEvent> expectedNotes;
        for (const trace::ExpectedNote& e : expected)
            expectedNotes.push_back(PitchEvent{-1, int(e.key) % 12, int(e.key) / 12 - 1, 0.5 + e.start, 0});
        detector->setExpectedNotes(expectedNotes);
        detector->start();
        // C4 in tune, D4 30 cents sharp (inside the band), E4 80 cents flat (outside it).
        const double c4 = 261.6256, d4 = 293.6648, e4 = 329.6276;
        singInto(*detector, {{1, 0.0}, {c4, 0.5}, {d4 * std::pow(2.0, 0.30 / 12), 0.5}, {e4 * std::pow(2.0, -0.80 / 12), 0.5}, {1, 0.0}},
                 0.5);
        detector->waitUntilIdle();
        controller.drain();

        const int frames = controller.framesReceived();
        std::printf("%s: %d frames for 2.5 s of audio (%.0f per second), %d drawn, %d outside the band\n",
                    inputDetectorName(kind), frames, frames / 2.5, view.pointCount(), view.outsideCount());
        EXPECT_EQ(controller.framesDropped(), 0);
        EXPECT_GT(frames, kind == InputDetector::Tracker ? 300 : 80);
        EXPECT_GT(view.pointCount(), frames / 3) << "the sung part has a pitch";
        EXPECT_NEAR(view.medianCents(0), 0, 15);
        EXPECT_NEAR(view.medianCents(1), 30, 15);
        EXPECT_NEAR(view.medianCents(2), -80, 15);
        EXPECT_GT(view.outsideCount(), view.pointCount() / 5) << "the flat E";
        // The curve runs on the clock of the notes the detector reports: just after each note
        // begins, it lies within the detuning of that note's (rounded) key.
        EXPECT_EQ(notes.notes.size(), 3u);
        for (const PitchEvent& note : notes.notes) {
            const double start = note.time - 0.5;
            QVector<double> keys;
            for (const trace::Point& p : view.points())
                if (p.time > start + 0.1 && p.time < start + 0.4)
                    keys << p.key;
            ASSERT_GE(keys.size(), 5) << "no curve after the note at " << start;
            std::sort(keys.begin(), keys.end());
            EXPECT_NEAR(keys[keys.size() / 2], note.note + 12 * note.octave + 12, 0.85) << "the note at " << start;
        }
        // No point lies before the capture began or after it ended, on the answer's clock.
        for (const trace::Point& p : view.points()) {
            EXPECT_GE(p.time, -0.5);
            EXPECT_LE(p.time, 2.1);
        }

        // Drawing all of it takes a small part of a display frame.
        QImage image(600, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QElapsedTimer clock;
        clock.start();
        view.paint(&painter);
        const qint64 micros = clock.nsecsElapsed() / 1000;
        painter.end();
        std::printf("%s: one paint of %d points: %lld us; longest drain %lld us\n", inputDetectorName(kind),
                    view.pointCount(), static_cast<long long>(micros), static_cast<long long>(controller.longestDrainMicros()));
        EXPECT_LT(micros, 100000);
        int red = 0, green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
                green += c.green() > 120 && c.red() < 90 && c.blue() < 110;
            }
        EXPECT_GT(red, 50) << "the flat note is drawn in red";
        EXPECT_GT(green, 50) << "the notes in tune in green";

        controller.follow(nullptr, 0);
        EXPECT_EQ(detector->frameSink(), nullptr);
    }
}

// Nobody drains: the worker goes on at full speed, the frames past the queue's room are dropped
// and counted, and the detector never waits for the user interface.
TEST(PitchTrace, AFullQueueDropsInsteadOfBlockingTheDetector)
{
    auto detector = createMicrophonePitchDetector(nullptr, InputDetector::Tracker);
    PitchTraceController controller;
    controller.follow(detector.get(), 0);
    detector->start();
    QElapsedTimer clock;
    clock.start();
    singInto(*detector, {{440.0, 0.5}}, 40.0); // about 6900 frames, more than the queue holds
    detector->waitUntilIdle();
    const qint64 analysed = clock.elapsed();
    EXPECT_GT(controller.framesDropped(), 0);
    controller.drain();
    EXPECT_EQ(controller.framesReceived(), 4096);
    std::printf("40 s analysed in %lld ms with nobody draining: %d frames kept, %d dropped\n",
                static_cast<long long>(analysed), controller.framesReceived(), controller.framesDropped());
    controller.follow(nullptr, 0);
}

// The conversion of a frame: unvoiced and doubtful frames are not drawn; times move to the
// answer's clock.
TEST(PitchTrace, FrameToPoint)
{
    trace::Point p;
    EXPECT_TRUE(PitchTraceController::toPoint(PitchFrame{2.5, 440.0, 0.9}, 2.0, &p));
    EXPECT_DOUBLE_EQ(p.time, 0.5);
    EXPECT_DOUBLE_EQ(p.key, 69.0);
    EXPECT_FALSE(PitchTraceController::toPoint(PitchFrame{2.5, 0.0, 0.9}, 2.0, &p));
    EXPECT_FALSE(PitchTraceController::toPoint(PitchFrame{2.5, 440.0, 0.2}, 2.0, &p));
    EXPECT_FALSE(PitchTraceController::toPoint(PitchFrame{2.5, std::nan(""), 0.9}, 2.0, &p));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    debugSetLevel(LOG_ERROR_LEVEL);
    Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    return RUN_ALL_TESTS();
}
