// The measured latencies come off the event times: a key tap by the tap latency, a microphone
// note by what the measured round trip exceeds the stream's reported latencies by.
#include "ExerciseTestSupport.h"

#include "audio/Audio.h"
#include "exercise/Evaluator.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class LatencyCompensationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        mgr = NoteInputManager::instance();
        mgr->initialize();
        score = exercisetest::makeScore("[ \\meter<\"4/4\"> c1/4 d e f ]");
        ASSERT_TRUE(score);
        evaluator = std::make_unique<Evaluator>(score.get());
    }
    void TearDown() override
    {
        mgr->clappingInput()->stop();
        mgr->micSource()->setLatency(0.0);
        mgr->micSource()->setStreamExcess(0.0);
        mgr->keyboardSource()->setLatency(0.0);
        Audio::setLastReportedLatency(0.0);
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }

    // The microphone hears the first note (C4) at `time` on the input's clock.
    static void hear(MicNoteInputSource* mic, double time)
    {
        PitchEvent note;
        note.note = int(Pitch::C);
        note.octave = 4;
        note.time = time;
        mic->newNote(&note);
        QCoreApplication::processEvents();
    }
    // The first note was placed on its written onset.
    void expectOnTime(const twtest::LogCapture& log) const
    {
        EXPECT_EQ(log.count("current offset: 0.000000") + log.count("current offset: -0.000000"), 1)
            << qPrintable(log.lines().join('\n'));
        EXPECT_EQ(evaluator->evaluationList()[0].rhythmAccuracy, Evaluator::PERFECT);
    }

    NoteInputManager* mgr = nullptr;
    std::unique_ptr<Score> score;
    std::unique_ptr<Evaluator> evaluator;
};

TEST_F(LatencyCompensationTest, MicrophoneNotesLoseTheRoundTripBeyondTheReportedLatency)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    // Measured 110 ms; the stream reports 40 ms, which the timeline allows for already.
    Audio::setLastReportedLatency(0.040);
    mgr->micSource()->setLatency(0.110, true);
    EXPECT_NEAR(mgr->micSource()->latency(), 0.070, 1e-12);
    in->setEvaluator(evaluator.get());
    in->start(2.0);
    in->handleInput(mgr->micSource(), Pitch::C, 4, 2.070); // the first note, heard 70 ms late
    expectOnTime(log);
}

// The measured round trip had its own stream's round trip taken off; the current stream's comes
// back on, and a slip of the output during the capture (the round trip grew) moves every note
// heard after it.
TEST_F(LatencyCompensationTest, MicrophoneNotesFollowTheStreamsRoundTrip)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    MicNoteInputSource* mic = mgr->micSource();
    Audio::setLastReportedLatency(0.040);
    mic->setLatency(0.110, true);
    mic->setStreamExcess(0.030);
    EXPECT_NEAR(mic->latency(), 0.100, 1e-12);
    in->setEvaluator(evaluator.get());
    in->start(2.0);
    mic->newBlock(0.0, 0.070);
    mic->newBlock(0.5, 0.0705); // the smoothing's wander
    mic->newBlock(1.0, 0.190);  // the output slipped by 120 ms
    EXPECT_DOUBLE_EQ(mic->roundTripMoveAt(0.9), 0.0);
    EXPECT_NEAR(mic->roundTripMoveAt(1.1), 0.120, 1e-12);
    hear(mic, 2.0 + 0.100 + 0.120); // the first note, heard late by both
    expectOnTime(log);
}

// Without a measured round trip the stream's own still counts: a stream that started with half a
// second of input backlog placed the learner's first sung answer that much late.
TEST_F(LatencyCompensationTest, WithoutAMeasuredRoundTripTheStreamsOwnIsStillAllowedFor)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    MicNoteInputSource* mic = mgr->micSource();
    Audio::setLastReportedLatency(0.040);
    mic->setLatency(0.0);
    mic->setStreamExcess(0.600);
    EXPECT_NEAR(mic->latency(), 0.600, 1e-12);
    in->setEvaluator(evaluator.get());
    in->start(2.0);
    mic->newBlock(0.0, 0.640);
    mic->newBlock(1.0, 0.700);      // the output slipped by 60 ms
    hear(mic, 2.0 + 0.600 + 0.060); // the first note, heard late by both
    expectOnTime(log);
}

TEST_F(LatencyCompensationTest, KeyTapsLoseTheTapLatency)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "keyboard"));
    mgr->keyboardSource()->setLatency(0.5);
    EXPECT_DOUBLE_EQ(mgr->keyboardSource()->latency(), 0.5);
    in->setEvaluator(evaluator.get());
    // "Now" on the clock is the third note (2 s); the tap counts 0.5 s earlier.
    in->start(-2.0);
    mgr->keyboardSource()->onKeyPress();
    bool sawEarlier = false;
    for (const QString& line : log.lines())
        if (line.contains("current offset: 1.5"))
            sawEarlier = true;
    EXPECT_TRUE(sawEarlier) << qPrintable(log.lines().join('\n'));
}

} // namespace
