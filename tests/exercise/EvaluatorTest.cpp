// The evaluator: matching events to expected notes, the rhythm and pitch grades, the end of an
// evaluation, the score and the coloured GMN of the graded answer.
#include "ExerciseTestSupport.h"

#include "exercise/Evaluator.h"
#include "score/Score.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using A = Evaluator::accuracy_e;
using exercisetest::makeScore;

// Every test starts with an empty list of recorded assertions and fails at the end if any was
// recorded while it ran, so a test that expects assertions must clear the list itself.
class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override { twtest::recordedAssertions().clear(); }
    void TearDown() override
    {
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }
};

// Four quarter notes at 60 bpm: onsets 0, 1, 2, 3 s.
const char* const kFourQuarters = "[ \\meter<\"4/4\"> c1/4 d e f ]";

// One row of the rhythm table: a tap's offset in seconds from the onset of note 1 (1.0 s at 60
// bpm) and the grade it must get.
struct RhythmCase {
    double delta;
    A expected;
};

TEST_F(EvaluatorTest, RhythmThresholdTable)
{
    auto score = makeScore(kFourQuarters);
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    // Offsets of 0.05 either way stay perfect, 0.1 falls in the slight band, 0.2 in the severe
    // band, and 0.3 lies past the severe bound of 0.25 s (the default read back in
    // BadThresholdsAreRefused), so it is wrong on both sides.
    const RhythmCase cases[] = {{0.0, A::PERFECT}, {0.05, A::PERFECT}, {-0.05, A::PERFECT}, {0.1, A::LATE}, {0.2, A::VERY_LATE}, {0.3, A::WRONG}, {-0.1, A::EARLY}, {-0.2, A::VERY_EARLY}, {-0.3, A::WRONG}};
    for (const RhythmCase& c : cases)
        EXPECT_EQ(ev.getRhythmAccuracy(1, 1.0 + c.delta), c.expected) << "delta " << c.delta;

    // Through evaluate: each tap grades the note it is near.
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    // The taps sit 0.05 after onset 0, 0.1 after onset 1, 0.2 after onset 2 and 0.1 before onset
    // 3; evaluate returns false until the evaluation is over.
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 0.05));
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 1.1));
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 2.2));
    EXPECT_TRUE(ev.evaluate(Pitch::C, -1, 2.9)); // the last note ends the evaluation
    ASSERT_EQ(spy.count(), 4);
    const QList<A> got{ev.evaluationList()[0].rhythmAccuracy, ev.evaluationList()[1].rhythmAccuracy,
                       ev.evaluationList()[2].rhythmAccuracy, ev.evaluationList()[3].rhythmAccuracy};
    EXPECT_EQ(got, (QList<A>{A::PERFECT, A::LATE, A::VERY_LATE, A::EARLY}));
    // The score is the mean of per-note weights (perfect 1, late or early 0.75, very late 0.5), so
    // (1 + 0.75 + 0.5 + 0.75) / 4 = 0.75.
    EXPECT_DOUBLE_EQ(ev.score(), (1.0 + 0.75 + 0.5 + 0.75) / 4);
}

TEST_F(EvaluatorTest, TwoTapsNearOneOnsetCountOnce)
{
    auto score = makeScore(kFourQuarters);
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    EXPECT_EQ(ev.matchIndex(1.0), 1);
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 1.0));
    // Within 0.25 s of the graded onset, no other onset near: the fallback is the graded note.
    EXPECT_EQ(ev.matchIndex(1.1), -1);
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 1.1));
    // The second tap emitted nothing: a note already graded is not graded again.
    EXPECT_EQ(spy.count(), 1);
    // Too early for anything.
    EXPECT_EQ(ev.matchIndex(-0.3), -1);
}

TEST_F(EvaluatorTest, TapFarBeyondTheEndFinishesWithOverflow)
{
    twtest::LogCapture log(LOG_WARN_LEVEL);
    auto score = makeScore(kFourQuarters);
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 0.0));
    EXPECT_EQ(ev.matchIndex(4.0), 3);   // 1.0 after the last onset: still the last note
    EXPECT_EQ(ev.matchIndex(4.01), -2); // beyond 4 x 0.25 s
    // A tap past the match range ends the evaluation at once: each note not yet graded is graded
    // wrong and marked skipped, each with its own signal.
    EXPECT_TRUE(ev.evaluate(Pitch::C, -1, 4.1));
    EXPECT_EQ(log.count("Terminating due to overflow."), 1);
    ASSERT_EQ(spy.count(), 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(ev.evaluationList()[i].rhythmAccuracy, A::WRONG);
        EXPECT_TRUE(ev.evaluationList()[i].skipped);
    }
    // Only note 0 scores, (1 + 0 + 0 + 0) / 4: a wrong note weighs 0 and skipped notes still count
    // in the mean.
    EXPECT_DOUBLE_EQ(ev.score(), 0.25);
}

TEST_F(EvaluatorTest, RestsAreNeitherMatchedNorGraded)
{
    auto score = makeScore("[ \\meter<\"4/4\"> c1/4 _ e _ ]");
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 0.02));
    EXPECT_TRUE(ev.evaluate(Pitch::C, -1, 2.01)); // the last note, though a rest follows it
    ASSERT_EQ(spy.count(), 2);
    // The signal's first argument is the graded note's index; neither rest index appears.
    EXPECT_EQ(spy[0][0].toInt(), 0);
    EXPECT_EQ(spy[1][0].toInt(), 2);
    // Rests are left out of the mean: two perfect notes give 1.0.
    EXPECT_DOUBLE_EQ(ev.score(), 1.0);
    // Each note and each rest is preceded by a noteFormat colour and followed by a reset to black;
    // graded notes show green, rests black.
    EXPECT_EQ(ev.gmnCode(), QStringLiteral("[ \\meter<\"4/4\"> \\noteFormat<color=\"green\"> c1/4 \\noteFormat<color=\"black\"> _ "
                                           "\\noteFormat<color=\"green\"> e \\noteFormat<color=\"black\"> _ ]"));
}

struct PitchCase {
    Pitch note;
    int octave;
    A expected;
};

TEST_F(EvaluatorTest, PitchThresholdTable)
{
    auto score = makeScore("[ c1/4 ]"); // middle C: octave 4 in the detector's numbering
    ASSERT_TRUE(score);
    // Counted in semitones from middle C: +1 is high, +2 and +4 very high, -1 and -2 low, -4 very
    // low, while +5, -5 and a whole octave up are wrong.
    const PitchCase cases[] = {{Pitch::C, 4, A::PERFECT}, {Pitch::C, 5, A::WRONG}, {Pitch::Cs, 4, A::HIGH}, {Pitch::D, 4, A::VERY_HIGH}, {Pitch::E, 4, A::VERY_HIGH}, {Pitch::F, 4, A::WRONG}, {Pitch::B, 3, A::LOW}, {Pitch::As, 3, A::LOW}, {Pitch::Gs, 3, A::VERY_LOW}, {Pitch::G, 3, A::WRONG}};
    for (const PitchCase& c : cases) {
        // A fresh evaluator each time, since the only note ends the evaluation on the first input.
        Evaluator ev(score.get());
        ev.setMode(Evaluator::ModePitch);
        EXPECT_TRUE(ev.evaluate(c.note, c.octave, 0.0));
        EXPECT_EQ(ev.evaluationList()[0].pitchAccuracy, c.expected) << music::pitchName(c.note) << c.octave;
    }
}

TEST_F(EvaluatorTest, PitchModeTakesNotesInOrderAndPassesOverRests)
{
    auto score = makeScore("[ c1/4 _ d e ]");
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    ev.setMode(Evaluator::ModePitch);
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    EXPECT_FALSE(ev.evaluate(Pitch::NONE, 4, 0.0)); // no pitch: ignored
    EXPECT_FALSE(ev.evaluate(Pitch::C, 4, 0.1));
    EXPECT_FALSE(ev.evaluate(Pitch::D, 4, 5.0)); // any time: the next note
    // F against e is one semitone high and, as the last note, ends the evaluation.
    EXPECT_TRUE(ev.evaluate(Pitch::F, 4, 9.0));
    ASSERT_EQ(spy.count(), 3);
    // The second graded note is d at index 2: the rest at index 1 is passed over without a signal.
    EXPECT_EQ(spy[1][0].toInt(), 2);
    EXPECT_EQ(ev.evaluationList()[3].pitchAccuracy, A::HIGH);
    // Three graded notes, two perfect and one high at 0.75.
    EXPECT_DOUBLE_EQ(ev.score(), (1.0 + 1.0 + 0.75) / 3);
}

TEST_F(EvaluatorTest, ColouringFindsTheGradedNoteInChordsTupletsAndUnspacedNotes)
{
    struct Case {
        const char* gmn;
        QList<QPair<Pitch, int>> sung;
        const char* expected;
    };
    // A note sung wrong is replaced by the sung pitch, coloured red and given its octave in GMN
    // numbering (octave 4 written as 1, octave 5 as 2).
    const Case cases[] = {
        // A chord is one note per member; the third member is sung wrong.
        {"[ c1/4 {e, g} a ]",
         {{Pitch::C, 4}, {Pitch::E, 4}, {Pitch::A, 4}, {Pitch::A, 4}},
         "[ \\noteFormat<color=\"green\"> c1/4 \\noteFormat<color=\"black\"> {\\noteFormat<color=\"green\"> e \\noteFormat<color=\"black\">, "
         "\\noteFormat<color=\"red\"> a1 \\noteFormat<color=\"black\">} \\noteFormat<color=\"green\"> a \\noteFormat<color=\"black\"> ]"},
        // A wrong octave is written out; the next note keeps its own octave.
        {"[ c1/4 d e ]",
         {{Pitch::C, 4}, {Pitch::F, 5}, {Pitch::E, 4}},
         "[ \\noteFormat<color=\"green\"> c1/4 \\noteFormat<color=\"black\"> \\noteFormat<color=\"red\"> f2 \\noteFormat<color=\"black\"> "
         "\\noteFormat<color=\"green\"> e1 \\noteFormat<color=\"black\"> ]"},
        // Notes inside a tuplet and a duration with a numerator keep their place and length.
        {"[ \\tuplet<\"-3-\">(c1/8 d e) f*3/8 ]",
         {{Pitch::C, 4}, {Pitch::D, 4}, {Pitch::E, 4}, {Pitch::G, 4}},
         "[ \\tuplet<\"-3-\">(\\noteFormat<color=\"green\"> c1/8 \\noteFormat<color=\"black\"> \\noteFormat<color=\"green\"> d "
         "\\noteFormat<color=\"black\"> \\noteFormat<color=\"green\"> e \\noteFormat<color=\"black\">) \\noteFormat<color=\"red\"> g1*3/8 "
         "\\noteFormat<color=\"black\"> ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gmn);
        auto score = makeScore(QString::fromUtf8(c.gmn));
        ASSERT_TRUE(score);
        Evaluator ev(score.get());
        ev.setMode(Evaluator::ModePitch);
        for (const auto& s : c.sung)
            ev.evaluate(s.first, s.second, 0.0);
        EXPECT_EQ(ev.gmnCode(), QString::fromUtf8(c.expected));
        // The engine takes the coloured text, and it shows as many notes as the answer.
        Score shown;
        // Parsing the coloured text into a second score checks that the colouring keeps it valid
        // GMN and adds or drops no note.
        ASSERT_TRUE(shown.setGMNCode(ev.gmnCode())) << qPrintable(shown.lastErrorMessage());
        EXPECT_EQ(shown.noteCount(), score->noteCount());
    }
}

TEST_F(EvaluatorTest, MissedNotesAreGradedWrongAndSkippedAtTheEnd)
{
    auto score = makeScore("[ c1/4 d _ e ]");
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    QSignalSpy spy(&ev, &Evaluator::inputEvaluated);
    EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 1.0));
    // processUnevaluated grades every note still open: c and e become wrong and skipped, and the
    // rest is marked evaluated without a signal.
    ev.processUnevaluated();
    ASSERT_EQ(spy.count(), 3); // d, then c and e; the rest silently
    EXPECT_TRUE(ev.evaluationList()[2].evaluated);
    EXPECT_FALSE(ev.evaluationList()[2].skipped);
    EXPECT_TRUE(ev.evaluationList()[0].skipped);
    EXPECT_EQ(ev.evaluationList()[3].rhythmAccuracy, A::WRONG);
    // d alone scores: 1 over three graded notes, the rest not counted.
    EXPECT_DOUBLE_EQ(ev.score(), 1.0 / 3);

    // reset clears every grade, the match position and the colouring.
    ev.reset();
    EXPECT_EQ(ev.lastIndex(), -1);
    EXPECT_FALSE(ev.evaluationList()[1].evaluated);
    // With nothing graded, the GMN is the answer's own text again.
    EXPECT_EQ(ev.gmnCode(), score->gmnCode());
}

TEST_F(EvaluatorTest, NothingToGradeScoresZero)
{
    for (const char* gmn : {"[ _/4 _ ]", "[ ]"}) {
        auto score = makeScore(QString::fromUtf8(gmn));
        ASSERT_TRUE(score) << gmn;
        Evaluator ev(score.get());
        ev.processUnevaluated();
        // The score is 0 when nothing was graded, not a division by zero.
        EXPECT_EQ(ev.score(), 0.0) << gmn;
        EXPECT_FALSE(ev.evaluate(Pitch::C, -1, 0.0)) << gmn;
    }
}

TEST_F(EvaluatorTest, ReloadTakesAChangedAnswer)
{
    auto score = makeScore(kFourQuarters);
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    // reload reports false while the score's notes are unchanged, and true once they changed,
    // taking the new notes.
    EXPECT_FALSE(ev.reload());
    ASSERT_TRUE(score->setGMNCode(QStringLiteral("[ c1/2 d ]")));
    EXPECT_TRUE(ev.reload());
    EXPECT_EQ(ev.evaluationList().size(), 2);
    // Two half notes at 60 bpm have onsets 0 and 2 s, so 2.0 matches note 1.
    EXPECT_EQ(ev.matchIndex(2.0), 1);
}

TEST_F(EvaluatorTest, BadThresholdsAreRefused)
{
    auto score = makeScore(kFourQuarters);
    ASSERT_TRUE(score);
    Evaluator ev(score.get());
    // Slight below perfect fails the rhythm check, which requires perfect > 0.
    ev.setRhythmThresholds(0.2, 0.1, 0.3);
    // Severe equal to slight fails the pitch check, which allows perfect = 0.
    ev.setPitchThresholds(0, 2, 2);
    EXPECT_EQ(twtest::recordedAssertions(),
              (QStringList{"perfect > 0 && slight > perfect && severe > slight", "perfect >= 0 && slight > perfect && severe > slight"}));
    // Cleared so the fixture's TearDown does not fail the test.
    twtest::recordedAssertions().clear();
    // A refused call leaves the old bound, here 0.25 s.
    EXPECT_DOUBLE_EQ(ev.rhythmSevere(), 0.25);
}

} // namespace
