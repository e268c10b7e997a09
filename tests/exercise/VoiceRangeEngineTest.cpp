// Sung questions in the learner's voice range: the imitation engine shows, plays and grades the
// moved melody; other questions, and every question without a measured range, stay as written.
#include "ExerciseTestSupport.h"

#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "score/Score.h"
#include "score/Transposition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

using exercisetest::makeScore;

QVariantMap settingsOf(int captureType)
{
    return QVariantMap{{"playbackMetronomeCountIn", true}, {"playbackMetronome", false}, {"captureMetronomeCountIn", true}, {"captureMetronome", false}, {"capturePlayback", false}, {"captureType", captureType}};
}

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A course melody (F major, F4 to C5) and the note that gives its start.
const QString kAnswer = QStringLiteral("[ \\key<-1> \\meter<\"4/4\"> \\bpm<80> c2/2 b&1/2 | c2/8 a1/8 b&1/8 g1/8 f1/2 ]");
const QString kQuestion = QStringLiteral("[ \\key<-1> \\meter<\"4/4\"> \\bpm<80> c2/1 ]");
const music::VoiceRange kBass{40, 64};

class VoiceRangeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        ASSERT_TRUE(exercisetest::ensureSynth()) << "no General MIDI SoundFont";
        exercisetest::ensureSoundBanks();
        NoteInputManager::instance()->initialize();
        ImitationQuestionEngine::setVoiceRange(kBass);
        question = makeScore(kQuestion, 80);
        answer = makeScore(kAnswer, 80);
        input = makeScore(kAnswer, 80);
        ASSERT_TRUE(question && answer && input);
        written = answer->gmnCode();
        engine = std::make_unique<ImitationQuestionEngine>();
        engine->setQuestionScore(question.get());
        engine->setAnswerScore(answer.get());
        engine->setInputScore(input.get());
    }
    void TearDown() override
    {
        engine->abort();
        engine.reset();
        ImitationQuestionEngine::setVoiceRange({});
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }

    std::vector<int> keysOf(Score* score) const { return music::gmnMidiKeys(score->gmnCode()); }

    std::unique_ptr<Score> question;
    std::unique_ptr<Score> answer;
    std::unique_ptr<Score> input;
    QString written;
    std::unique_ptr<ImitationQuestionEngine> engine;
};

TEST_F(VoiceRangeEngineTest, ASungQuestionShowsPlaysAndGradesTheMovedMelody)
{
    QSignalSpy moved(engine.get(), &ImitationQuestionEngine::transpositionChanged);
    // The page hands over the question's settings before the learner presses Start: the scores
    // are moved at once, so the learner sees them moved.
    engine->setSettingsMap(settingsOf(2));
    EXPECT_EQ(engine->transposition(), -12);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(answer->gmnCode(), QStringLiteral("[ \\key<-1> \\meter<\"4/4\"> \\bpm<80> c1/2 b&0/2 | c1/8 a0/8 b&0/8 g0/8 f0/2 ]"));
    EXPECT_EQ(question->gmnCode(), QStringLiteral("[ \\key<-1> \\meter<\"4/4\"> \\bpm<80> c1/1 ]"));
    for (int k : keysOf(answer.get()))
        EXPECT_TRUE(k >= kBass.low && k <= kBass.high) << k;
    // The analysis the player and the evaluator read is the moved one.
    ASSERT_FALSE(answer->noteInfoList().isEmpty());
    EXPECT_EQ(answer->noteInfoList().first().note, Pitch::C);
    EXPECT_EQ(answer->noteInfoList().first().octave, 1);
    EXPECT_EQ(question->noteInfoList().first().octave, 1);

    ASSERT_EQ(engine->start(), 0);
    ASSERT_TRUE(waitFor([&] { return !engine->sequencer()->markerRegions().empty(); }));
    // The graded answer starts as the moved answer; the detector expects the moved notes.
    EXPECT_EQ(input->gmnCode(), answer->gmnCode());
    const std::vector<PitchEvent>& expected = NoteInputManager::instance()->micSource()->detector()->expectedNotes();
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[0].note, 0);
    EXPECT_EQ(expected[0].octave, 4); // C4, not C5
    EXPECT_EQ(expected[6].note, 5);
    EXPECT_EQ(expected[6].octave, 3); // F3
    engine->abort();
    engine->reset();

    // A new text from the page is taken as written and moved again.
    answer->setGMNCode(QStringLiteral("[ \\meter<\"4/4\"> \\bpm<80> e2/2 d2/2 | c2/1 ]"));
    EXPECT_EQ(answer->gmnCode(), QStringLiteral("[ \\meter<\"4/4\"> \\bpm<80> e1/2 d1/2 | c1/1 ]"));
    EXPECT_EQ(engine->transposition(), -12);

    // Without a measured range the next start shows the scores as written.
    ImitationQuestionEngine::setVoiceRange({});
    ASSERT_EQ(engine->start(), 0);
    ASSERT_TRUE(waitFor([&] { return !engine->sequencer()->markerRegions().empty(); }));
    EXPECT_EQ(engine->transposition(), 0);
    EXPECT_EQ(answer->gmnCode(), QStringLiteral("[ \\meter<\"4/4\"> \\bpm<80> e2/2 d2/2 | c2/1 ]"));
    EXPECT_EQ(question->gmnCode(), kQuestion);
    EXPECT_EQ(moved.count(), 2);
}

TEST_F(VoiceRangeEngineTest, OnlySungQuestionsMove)
{
    // Rhythm and played questions keep their scores whatever the range.
    for (int captureType : {1, 3}) {
        engine->setSettingsMap(settingsOf(captureType));
        EXPECT_EQ(engine->transposition(), 0) << captureType;
        EXPECT_EQ(answer->gmnCode(), written) << captureType;
        EXPECT_EQ(question->gmnCode(), kQuestion) << captureType;
    }
    // A sung question that already fits stays as written.
    ImitationQuestionEngine::setVoiceRange({60, 81});
    engine->setSettingsMap(settingsOf(2));
    EXPECT_EQ(engine->transposition(), 0);
    EXPECT_EQ(answer->gmnCode(), written);
    // A narrow range: the key that fits (the melody spans a fifth).
    ImitationQuestionEngine::setVoiceRange({50, 57});
    engine->setSettingsMap(settingsOf(2));
    EXPECT_EQ(engine->transposition(), -15);
    EXPECT_EQ(answer->gmnCode(), QStringLiteral("[ \\clef<\"f\"> \\key<2> \\meter<\"4/4\"> \\bpm<80> a0/2 g0/2 | a0/8 f#0/8 g0/8 e0/8 d0/2 ]"));
    // The question is shown in the answer's clef (on its own it would keep the treble clef).
    EXPECT_EQ(question->gmnCode(), QStringLiteral("[ \\clef<\"f\"> \\key<2> \\meter<\"4/4\"> \\bpm<80> a0/1 ]"));
    // Back to a rhythm question: the written text again.
    engine->setSettingsMap(settingsOf(1));
    EXPECT_EQ(answer->gmnCode(), written);
    EXPECT_EQ(question->gmnCode(), kQuestion);
}

} // namespace
