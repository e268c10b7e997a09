// Note input: the manager's inputs and sources, the active source, start and stop, event times
// and the end of an input.
#include "ExerciseTestSupport.h"

#include "exercise/Evaluator.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Each test gets the shared manager singleton, already initialized, with clapping listening to the
// keyboard, plus an evaluator over a 4/4 bar of four quarters (C D E F). The singleton's state
// carries from test to test, so TearDown has to undo what a test started.
class NoteInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        mgr = NoteInputManager::instance();
        mgr->initialize();
        // Later tests rely on the keyboard being clapping's active source here, for example when a
        // failed selection must leave it unchanged.
        ASSERT_TRUE(mgr->selectSource("clapping", "keyboard"));
        score = exercisetest::makeScore("[ \\meter<\"4/4\"> c1/4 d e f ]");
        ASSERT_TRUE(score);
        evaluator = std::make_unique<Evaluator>(score.get());
    }
    void TearDown() override
    {
        // All three inputs are stopped because the manager is shared. An input left started would
        // take the next test's events.
        for (NoteInput* in : {mgr->clappingInput(), mgr->playingInput(), mgr->singingInput()})
            in->stop();
        // Any assertion recorded by the code under test fails the test here, with the recorded
        // messages joined by commas.
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }

    NoteInputManager* mgr = nullptr;
    std::unique_ptr<Score> score;
    std::unique_ptr<Evaluator> evaluator;
};

// Lookup by name and by type must agree with the direct accessors. Unknown names and the midi type
// give null. Clapping lists the mic before the keyboard, while singing has only the mic, which is
// also its active source.
TEST_F(NoteInputTest, ManagerHoldsTheInputsAndSources)
{
    EXPECT_EQ(mgr->input("clapping"), mgr->clappingInput());
    EXPECT_EQ(mgr->input("playing"), mgr->playingInput());
    EXPECT_EQ(mgr->input("singing"), mgr->singingInput());
    EXPECT_EQ(mgr->input("dancing"), nullptr);
    EXPECT_EQ(mgr->source("mic"), mgr->micSource());
    EXPECT_EQ(mgr->source("keyboard"), mgr->keyboardSource());
    EXPECT_EQ(mgr->source("midi"), nullptr);
    EXPECT_EQ(mgr->sourceByType(NoteInputManager::SourceMic), mgr->micSource());
    EXPECT_EQ(mgr->sourceByType(NoteInputManager::SourceKeyboard), mgr->keyboardSource());
    EXPECT_EQ(mgr->sourceByType(NoteInputManager::SourceMidi), nullptr);
    EXPECT_EQ(mgr->micSource()->name(), QStringLiteral("mic"));
    EXPECT_EQ(mgr->keyboardSource()->name(), QStringLiteral("Keyboard"));
    EXPECT_EQ(mgr->clappingInput()->sources(), (QList<NoteInputSource*>{mgr->micSource(), mgr->keyboardSource()}));
    EXPECT_EQ(mgr->singingInput()->sources(), (QList<NoteInputSource*>{mgr->micSource()}));
    EXPECT_EQ(mgr->singingInput()->activeSource(), mgr->micSource());
    // The detector is the microphone configuration: chunks of 2048 analysed twice.
    ASSERT_TRUE(mgr->micSource()->detector());
    EXPECT_EQ(mgr->micSource()->detector()->chunkSize(), 2048);
    EXPECT_EQ(mgr->micSource()->detector()->subChunkCount(), 2);
    // A second initialize must not register the sources again, so clapping still has exactly two.
    mgr->initialize(); // once only
    EXPECT_EQ(mgr->clappingInput()->sources().size(), 2);
}

// Each rejected call logs one warning: three unknown source names, one unknown input, one source
// not registered on singing and one null source make the six counted at the end.
TEST_F(NoteInputTest, UnknownOrMissingSourcesLeaveTheActiveSource)
{
    twtest::LogCapture log(LOG_WARN_LEVEL);
    for (const char* name : {"midi", "piano", ""}) {
        EXPECT_FALSE(mgr->selectSource("clapping", name)) << name;
        EXPECT_EQ(mgr->clappingInput()->activeSource(), mgr->keyboardSource()) << name;
    }
    EXPECT_FALSE(mgr->selectSource("dancing", "mic"));
    EXPECT_FALSE(mgr->singingInput()->setActiveSource(mgr->keyboardSource())); // not registered there
    EXPECT_FALSE(mgr->singingInput()->setActiveSource(nullptr));
    EXPECT_EQ(mgr->singingInput()->activeSource(), mgr->micSource());
    EXPECT_EQ(log.count("WARN"), 6);
}

// A standalone NoteInput and its own two sources keep these registration checks apart from the
// manager's shared state.
TEST_F(NoteInputTest, RegisteringTwiceChangesNothing)
{
    NoteInput input;
    KeyboardNoteInputSource a;
    KeyboardNoteInputSource b;
    input.registerSource(&a);
    input.registerSource(&b);
    EXPECT_TRUE(input.setActiveSource(&b));
    // Registering b a second time neither adds a duplicate nor changes which source is active.
    input.registerSource(&b);
    EXPECT_EQ(input.sources().size(), 2);
    EXPECT_EQ(input.activeSource(), &b);
    // Unregistering b removes it from the list, but the active pointer still names it.
    input.unregisterSource(&b);
    EXPECT_EQ(input.activeSource(), &b); // unregistering leaves the active source
    input.unregisterSource(&a);
    input.registerSource(&a);
    // With a as the only registered source, a ends up active and replaces b.
    input.registerSource(&a); // the only source: active again
    EXPECT_EQ(input.activeSource(), &a);
}

// With no input started, a tap only logs the keyboard note line. While clapping listens to the
// mic, a tap is discarded twice, once for its onset and once for its end, and the evaluator grades
// nothing.
TEST_F(NoteInputTest, KeyTapsWhileIdleOrInactiveCountForNothing)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    QSignalSpy graded(evaluator.get(), &Evaluator::inputEvaluated);
    mgr->keyboardSource()->onKeyPress();
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.count("new keyboard \"note\""), 1);

    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    in->setEvaluator(evaluator.get());
    in->start(0.0);
    mgr->keyboardSource()->onKeyPress();
    EXPECT_EQ(log.count("discarding input from inactive source source..."), 2); // the onset and its end
    EXPECT_EQ(graded.count(), 0);
    in->stop();
}

// Times on the input's clock are event time minus the start offset. With offset 2.0, an event at
// 1.0 lands at -1.0, before the first note. An event at 3.0 lands at 1.0, where the second quarter
// is written, so that note is perfect.
TEST_F(NoteInputTest, EventTimesCountFromTheStartOffset)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    NoteInput* in = mgr->clappingInput();
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    in->setEvaluator(evaluator.get());
    in->start(2.0);
    EXPECT_TRUE(in->isStarted());
    // Starting binds the active source to this input, and stopping unbinds it again.
    EXPECT_EQ(mgr->micSource()->input(), in);
    in->handleInput(mgr->micSource(), Pitch::C, 4, 1.0);
    EXPECT_EQ(log.count("current offset: -1.000000"), 1);
    in->handleInput(mgr->micSource(), Pitch::C, 4, 3.0);
    EXPECT_EQ(evaluator->evaluationList()[1].rhythmAccuracy, Evaluator::PERFECT);
    in->stop();
    EXPECT_FALSE(in->isStarted());
    EXPECT_EQ(mgr->micSource()->input(), nullptr);
    // Once stopped, handleInput drops the event, so the third note stays unevaluated.
    in->handleInput(mgr->micSource(), Pitch::C, 4, 4.0); // stopped: dropped
    EXPECT_FALSE(evaluator->evaluationList()[2].evaluated);
}

// The keyboard is active from SetUp. An offset of -3.0 makes a tap at clock time 0 count as 3 s,
// the last quarter. Evaluating the last note emits inputFinished and stops the input, and the
// unplayed first note is marked skipped.
TEST_F(NoteInputTest, KeyTapsFinishTheInputAtTheLastNote)
{
    NoteInput* in = mgr->clappingInput();
    in->setEvaluator(evaluator.get());
    QSignalSpy finished(in, &NoteInput::inputFinished);
    // Taps are timed by the input's clock: an offset of 3 s puts "now" on the last note.
    in->start(-3.0);
    mgr->keyboardSource()->onKeyPress();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(in->isStarted());
    EXPECT_TRUE(evaluator->evaluationList()[3].evaluated);
    EXPECT_TRUE(evaluator->evaluationList()[0].skipped);
}

// newNote only queues the note for the input's thread, so it is not evaluated until processEvents
// runs the queued delivery.
TEST_F(NoteInputTest, MicNotesReachTheInputOnItsThreadAndOnlyForTheirRun)
{
    MicNoteInputSource* mic = mgr->micSource();
    NoteInput* in = mgr->singingInput();
    evaluator->setMode(Evaluator::ModePitch);
    in->setEvaluator(evaluator.get());
    in->start(0.0);
    PitchEvent note;
    note.note = int(Pitch::C);
    note.octave = 4;
    note.time = 0.5;
    mic->newNote(&note); // as the detector's worker would
    EXPECT_FALSE(evaluator->evaluationList()[0].evaluated) << "delivered before the event loop ran";
    QCoreApplication::processEvents();
    EXPECT_EQ(evaluator->evaluationList()[0].pitchAccuracy, Evaluator::PERFECT);

    // A note detected in one run and delivered in the next is dropped.
    mic->newNote(&note);
    in->stop();
    evaluator->reset();
    in->start(0.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(evaluator->evaluationList()[0].evaluated);
    in->stop();
}

} // namespace
