// The imitation question engine without a sound device: its settings, its timeline as the
// sequencer holds it, the outcome rows and the restarts. (EndToEndTest plays it for real.)
#include "ExerciseTestSupport.h"

#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/RoleItemModel.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using exercisetest::makeScore;

// Builds a complete, valid settings map: both metronomes off, no capture playback, and both
// count-ins set by `countIns`. Tests that need a broken map start from this one and spoil a single
// key.
QVariantMap settingsOf(int captureType, bool countIns = true)
{
    return QVariantMap{{"playbackMetronomeCountIn", countIns}, {"playbackMetronome", false}, {"captureMetronomeCountIn", countIns}, {"captureMetronome", false}, {"capturePlayback", false}, {"captureType", captureType}};
}

// Pumps the event loop in 10 ms slices until `done` holds or `ms` have passed. `done` is asked
// once more at the end, so a condition that became true during the last slice still counts as
// success.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Marker id -> positions of the engine's own markers (the scores place theirs as well).
std::multimap<int, double> markers(ImitationQuestionEngine& engine)
{
    // The scores put their own markers on the same sequencer. Only regions whose listener is the
    // engine's `AudioSequencerMarkerEventListener` child are kept.
    std::multimap<int, double> out;
    auto* listener = engine.findChild<AudioSequencerMarkerEventListener*>();
    // A multimap because one id can sit at several positions. Equal ids keep the order in which
    // `markerRegions()` lists them, which the two-position checks rely on.
    for (const auto& m : engine.sequencer()->markerRegions())
        if (m->getListener() == listener)
            out.emplace(m->getId(), m->getPosition());
    return out;
}

// Returns every position stored under `id`, in the multimap's order for equal keys. It is empty
// when the id never occurs.
std::vector<double> positionsOf(const std::multimap<int, double>& m, int id)
{
    std::vector<double> out;
    auto range = m.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

// Each test gets a fresh engine fed three copies of one two-measure melody, with keyboard clapping
// as the selected input.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        ASSERT_TRUE(exercisetest::ensureSynth()) << "no General MIDI SoundFont";
        exercisetest::ensureSoundBanks();
        NoteInputManager::instance()->initialize();
        // `NoteInputManager` is one shared instance across tests. Keyboard is the default here; a
        // test that needs the microphone selects it itself, and TearDown selects keyboard again.
        ASSERT_TRUE(NoteInputManager::instance()->selectSource("clapping", "keyboard"));
        // Two 4/4 measures at 60 bpm: 8 s.
        question = makeScore("[ \\meter<\"4/4\"> c1/4 d e f | g/2 e ]", 60);
        answer = makeScore("[ \\meter<\"4/4\"> c1/4 d e f | g/2 e ]", 60);
        input = makeScore("[ \\meter<\"4/4\"> c1/4 d e f | g/2 e ]", 60);
        ASSERT_TRUE(question && answer && input);
        engine.setQuestionScore(question.get());
        engine.setAnswerScore(answer.get());
        engine.setInputScore(input.get());
    }
    // Aborting first stops any timeline a test left running before the recorded-assertion check.
    void TearDown() override
    {
        engine.abort();
        NoteInputManager::instance()->selectSource("clapping", "keyboard");
        // Any assertion recorded while the test ran fails it, even when every EXPECT passed.
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }

    // Starts the engine and waits until its timeline is laid out.
    bool startAndWait()
    {
        // The spy exists before `start()`, so a `started` emitted during the call is still
        // counted. Waiting also for marker regions ensures the timeline has actually been laid
        // out.
        QSignalSpy started(&engine, &ImitationQuestionEngine::started);
        if (engine.start() != 0)
            return false;
        return waitFor([&] { return started.count() > 0 && !engine.sequencer()->markerRegions().empty(); });
    }

    std::unique_ptr<Score> question;
    std::unique_ptr<Score> answer;
    std::unique_ptr<Score> input;
    // Declared after the scores, so it is destroyed before them. The engine only got `.get()`
    // pointers to the scores.
    ImitationQuestionEngine engine;
};

TEST_F(EngineTest, RefusedSettingsStartNothing)
{
    struct Case {
        QVariantMap map;
        const char* warning;
    };
    QVariantMap missing = settingsOf(1);
    missing.remove("captureMetronome");
    QVariantMap null = settingsOf(1);
    null["playbackMetronome"] = QVariant();
    QVariantMap notBool = settingsOf(1);
    notBool["capturePlayback"] = "perhaps";
    QVariantMap notInt = settingsOf(1);
    notInt["captureType"] = "rhythm";
    // Each case breaks one property: removed, null, unconvertible to bool, unconvertible to int,
    // or an unknown capture type.
    const Case cases[] = {
        {missing, "invalid attribute \"captureMetronome\""},
        {null, "null attribute \"playbackMetronome\""},
        {notBool, "cannot convert \"capturePlayback\" to bool"},
        {notInt, "cannot convert \"captureType\" to int"},
        {settingsOf(7), "unknown capture type 7"},
    };
    // The same engine takes every case in turn, so each map replaces the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        twtest::LogCapture log(LOG_WARN_LEVEL);
        QSignalSpy started(&engine, &ImitationQuestionEngine::started);
        QSignalSpy changed(&engine, &ImitationQuestionEngine::settingsMapChanged);
        // Even a refused map emits `settingsMapChanged` exactly once. The refusal only shows when
        // `start()` returns non-zero.
        engine.setSettingsMap(c.map);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_NE(engine.start(), 0);
        // Lets anything queued on the event loop arrive before the log and spies are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(log.count(c.warning), 1);
        EXPECT_GE(log.count("ERROR"), 1);
        EXPECT_EQ(started.count(), 0);
        EXPECT_TRUE(engine.sequencer()->markerRegions().empty());
    }
    // Text forms of the values are read.
    QVariantMap texts{{"playbackMetronomeCountIn", "true"}, {"playbackMetronome", "false"}, {"captureMetronomeCountIn", 1}, {"captureMetronome", 0}, {"capturePlayback", "0"}, {"captureType", "1"}};
    // Strings "true"/"false"/"0"/"1" and the ints 1/0 are all accepted. For example,
    // `captureMetronomeCountIn` given as 1 reads back as true.
    engine.setSettingsMap(texts);
    EXPECT_TRUE(engine.settingsValid());
    EXPECT_TRUE(engine.settings().captureMetronomeCountIn);
    EXPECT_EQ(engine.settings().captureType, 1);
}

TEST_F(EngineTest, MissingScoresStartNothing)
{
    // Settings alone cannot start the engine. Adding only a question score still fails, and the
    // log count rising from 1 to 2 shows one message per refused start.
    twtest::LogCapture log(LOG_ERROR_LEVEL);
    ImitationQuestionEngine bare;
    bare.setSettingsMap(settingsOf(1));
    EXPECT_NE(bare.start(), 0);
    EXPECT_EQ(log.count("not enough properties set to initialize"), 1);
    bare.setQuestionScore(question.get());
    EXPECT_NE(bare.start(), 0);
    EXPECT_EQ(log.count("not enough properties set to initialize"), 2);
}

TEST_F(EngineTest, RhythmTimelineWithBothCountIns)
{
    // With the microphone active the input region is on the timeline.
    ASSERT_TRUE(NoteInputManager::instance()->selectSource("clapping", "mic"));
    // At 60 bpm one 4/4 count-in measure is 4 s. The playback-start marker 1000 therefore lands at
    // 6.0, after a 2 s lead.
    engine.setSettingsMap(settingsOf(1));
    ASSERT_TRUE(startAndWait());
    const auto m = markers(engine);
    EXPECT_EQ(positionsOf(m, 1000), std::vector<double>{6.0});
    ASSERT_EQ(positionsOf(m, 1001).size(), 1u);
    // The end of the question's playback depends on how long its rendering rings on, hence the 0.6
    // s tolerance. Every later marker is placed relative to it.
    const double playbackEnd = positionsOf(m, 1001)[0];
    EXPECT_NEAR(playbackEnd, 14.0, 0.6); // the question's rendering with its release
    // Worked example: with playbackEnd = 14.0, c = 16.0. That puts 1002 at 15.0, ids 1 and 4 at
    // 16.0 and 19.0, 1003 and the input region at 18.0, 1004 at 20.0, 1005 at 28.0 and 1006 at
    // 28.3.
    const double c = playbackEnd + 2.0;
    EXPECT_EQ(positionsOf(m, 1002), std::vector<double>{c - 1.0});
    EXPECT_EQ(positionsOf(m, 1), (std::vector<double>{2.0, c}));
    EXPECT_EQ(positionsOf(m, 4), (std::vector<double>{5.0, c + 3.0}));
    EXPECT_EQ(positionsOf(m, 1003), std::vector<double>{c + 2.0});
    EXPECT_EQ(positionsOf(m, 1004), std::vector<double>{c + 4.0});
    EXPECT_EQ(positionsOf(m, 1005), std::vector<double>{c + 12.0});
    ASSERT_EQ(engine.sequencer()->inputRegions().size(), 1u);
    EXPECT_DOUBLE_EQ(engine.sequencer()->inputRegions()[0]->getPosition(), c + 2.0);
    EXPECT_DOUBLE_EQ(engine.sequencer()->inputRegions()[0]->getDuration(), 10.3);
    // The input region's listener is the microphone source, so the capture goes to it during
    // exactly that span.
    EXPECT_EQ(engine.sequencer()->inputRegions()[0]->getListener(), NoteInputManager::instance()->micSource());
    EXPECT_NEAR(positionsOf(m, 1006)[0], c + 2.0 + 10.3, 1e-9);
}

TEST_F(EngineTest, PitchTimelineListensAtLeastTenSecondsAndExpectsTheNotes)
{
    // At 120 bpm this answer is one 2 s measure: c at 0.0, a rest at 0.5, g0 at 1.0, a at 1.5.
    auto shortAnswer = makeScore("[ \\meter<\"4/4\"> c1/4 _ g0 a ]", 120);
    engine.setAnswerScore(shortAnswer.get());
    engine.setSettingsMap(settingsOf(2, false));
    ASSERT_TRUE(startAndWait());
    const auto m = markers(engine);
    const double e = positionsOf(m, 1004)[0];
    // The listening span is twice the 8 s question, not the 2 s answer, so the end marker sits 16
    // s after 1004.
    EXPECT_EQ(positionsOf(m, 1005), std::vector<double>{e + 16.0}); // 2 x 8 s of the question
    EXPECT_TRUE(positionsOf(m, 1).empty());
    ASSERT_EQ(engine.sequencer()->inputRegions().size(), 1u);
    EXPECT_DOUBLE_EQ(engine.sequencer()->inputRegions()[0]->getDuration(), 16.0);

    // Each expected time is the answer onset plus 2.0 s: 0.0→2.0, 1.0→3.0, 1.5→3.5. The octaves
    // show c1 as 4 and g0 as 3.
    const auto& expected = NoteInputManager::instance()->micSource()->detector()->expectedNotes();
    ASSERT_EQ(expected.size(), 3u); // the rest is not expected
    EXPECT_EQ(expected[0].note, 0);
    EXPECT_EQ(expected[0].octave, 4);
    EXPECT_DOUBLE_EQ(expected[0].time, 2.0);
    EXPECT_EQ(expected[1].note, 7);
    EXPECT_EQ(expected[1].octave, 3);
    EXPECT_DOUBLE_EQ(expected[1].time, 3.0);
    EXPECT_DOUBLE_EQ(expected[2].time, 3.5);
}

// A rhythm question expects no melody: the notes a pitch question left with the detector must not
// limit how many notes it takes.
TEST_F(EngineTest, RhythmQuestionDropsAnEarlierQuestionsExpectedNotes)
{
    auto shortAnswer = makeScore("[ \\meter<\"4/4\"> c1/4 _ g0 a ]", 120);
    engine.setAnswerScore(shortAnswer.get());
    engine.setSettingsMap(settingsOf(2, false));
    ASSERT_TRUE(startAndWait());
    // The detector pointer is taken while the pitch question is loaded. The same object is checked
    // after the rhythm restart.
    PitchDetector* detector = NoteInputManager::instance()->micSource()->detector();
    ASSERT_EQ(detector->expectedNotes().size(), 3u);
    engine.abort();

    engine.setSettingsMap(settingsOf(1, false));
    ASSERT_TRUE(startAndWait());
    EXPECT_TRUE(detector->expectedNotes().empty());
}

TEST_F(EngineTest, RhythmAndPitchSilencesTheMetronomeAndUsesThePlayingInput)
{
    // Asking for both metronomes with capture type 3 checks that the engine overrides them at
    // start. The count-in, on in `settingsOf`, reads back as off.
    QVariantMap s = settingsOf(3);
    s["playbackMetronome"] = true;
    s["captureMetronome"] = true;
    engine.setSettingsMap(s);
    ASSERT_TRUE(startAndWait());
    EXPECT_FALSE(engine.settings().playbackMetronomeCountIn);
    EXPECT_FALSE(engine.settings().captureMetronome);
    EXPECT_EQ(engine.noteInput(), NoteInputManager::instance()->playingInput());
    EXPECT_EQ(engine.evaluator()->mode(), int(Evaluator::ModePitch));
    EXPECT_DOUBLE_EQ(engine.evaluator()->rhythmSevere(), 0.4);
    const auto m = markers(engine);
    EXPECT_TRUE(positionsOf(m, 1).empty());
    // With no count-in, playback starts right after the 2 s lead instead of at 6.0.
    EXPECT_EQ(positionsOf(m, 1000), std::vector<double>{2.0});
}

TEST_F(EngineTest, OutcomeRowsFollowNoteOrder)
{
    twtest::LogCapture log(LOG_WARN_LEVEL);
    engine.setSettingsMap(settingsOf(1));
    ASSERT_TRUE(startAndWait());
    QSignalSpy inputChanged(&engine, &ImitationQuestionEngine::inputScoreChanged);
    Evaluator::EvaluationEntry entry;
    entry.rhythmAccuracy = Evaluator::LATE;
    entry.evaluated = true;
    // Reporting index 3 first fills rows 0 to 2 as WRONG. Skipped notes count as wrong.
    engine.inputEvaluated(3, entry);
    RoleItemModel* model = engine.outcomeModel();
    ASSERT_EQ(model->rowCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model->get(i).value("outcome").toInt(), int(Evaluator::WRONG));
    EXPECT_EQ(model->get(3).value("outcome").toInt(), int(Evaluator::LATE));
    // Role 257 is `Qt::UserRole + 1`, the model's first custom role.
    EXPECT_EQ(model->roleNames().value(257), QByteArray("outcome"));
    for (int i = 0; i < 3; ++i)
        engine.inputEvaluated(i, entry);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(log.count("dropping out of order index"), 3);
    EXPECT_EQ(inputChanged.count(), 4);
    // A wrong pitch shows even in rhythm mode.
    entry.pitchAccuracy = Evaluator::WRONG;
    // Rhythm LATE combined with pitch WRONG yields a WRONG row.
    engine.inputEvaluated(4, entry);
    EXPECT_EQ(model->get(4).value("outcome").toInt(), int(Evaluator::WRONG));
}

TEST_F(EngineTest, KeyPressWhileIdleChangesNothing)
{
    engine.setSettingsMap(settingsOf(1));
    QSignalSpy rows(&engine, &ImitationQuestionEngine::outcomeModelChanged);
    // A press before any start must add no row.
    engine.handleKeyPress();
    ASSERT_TRUE(startAndWait());
    // Discards the model signals emitted by the start itself. Only the press made during playback
    // is judged.
    rows.clear();
    engine.handleKeyPress(); // playing the question: the input has not started
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(engine.outcomeModel()->rowCount(), 0);
    EXPECT_FALSE(engine.evaluator()->evaluationList()[0].evaluated);
}

TEST_F(EngineTest, StartTwiceRestartsTheTimeline)
{
    engine.setSettingsMap(settingsOf(1));
    ASSERT_TRUE(startAndWait());
    // Taken before the restart: the second start must replace the markers, not add to them.
    const size_t count = engine.sequencer()->markerRegions().size();
    Evaluator::EvaluationEntry entry;
    entry.rhythmAccuracy = Evaluator::PERFECT;
    engine.inputEvaluated(0, entry);
    ASSERT_EQ(engine.outcomeModel()->rowCount(), 1);

    // The spy is created after the first start, so a count of 1 means the restart emitted
    // `started`.
    QSignalSpy started(&engine, &ImitationQuestionEngine::started);
    EXPECT_EQ(engine.start(), 0);
    ASSERT_TRUE(waitFor([&] { return started.count() == 1; }));
    EXPECT_EQ(engine.sequencer()->markerRegions().size(), count);
    EXPECT_EQ(engine.outcomeModel()->rowCount(), 0);
    EXPECT_EQ(engine.lastMarker(), 0);
}

TEST_F(EngineTest, ANewAnswerIsGradedAtTheNextStart)
{
    engine.setSettingsMap(settingsOf(1));
    ASSERT_TRUE(startAndWait());
    ASSERT_EQ(engine.evaluator()->noteInfoList().size(), 6);
    // The evaluator keeps the six old notes until the next start. Then it grades the new answer's
    // three.
    ASSERT_TRUE(answer->setGMNCode("[ \\meter<\"4/4\"> c1/2 d | e/1 ]"));
    QSignalSpy started(&engine, &ImitationQuestionEngine::started);
    EXPECT_EQ(engine.start(), 0);
    ASSERT_TRUE(waitFor([&] { return started.count() == 1; }));
    EXPECT_EQ(engine.evaluator()->noteInfoList().size(), 3);
}

} // namespace

namespace {

TEST_F(EngineTest, DebugModeWritesTheQuestionAndItsCapture)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // `qgetenv` gives empty both for an unset variable and for an empty one. An empty value is
    // restored by unsetting it.
    const QByteArray savedTemp = qgetenv("TEMP");
    qputenv("TEMP", tmp.path().toUtf8());
    ImitationQuestionEngine::setDebugFiles(true, [] { return QStringLiteral("grade1/melody"); });
    engine.setSettingsMap(settingsOf(2, false));
    const bool ok = startAndWait();
    // Debug mode and TEMP are reset before the ASSERT, so a failed start cannot leave them changed
    // for later tests.
    ImitationQuestionEngine::setDebugFiles(false);
    if (savedTemp.isEmpty())
        qunsetenv("TEMP");
    else
        qputenv("TEMP", savedTemp);
    ASSERT_TRUE(ok);

    QFile info(tmp.filePath("tw_question_info.txt"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly | QIODevice::Text));
    // The info file records the path the callback returned, "pitch" for capture type 2, and the
    // question's GMN.
    EXPECT_EQ(QString::fromUtf8(info.readAll()),
              QStringLiteral("Path: grade1/melody\nType: pitch\nGMN: %1\n").arg(question->gmnCode()));
    EXPECT_EQ(NoteInputManager::instance()->micSource()->captureFilePath(), tmp.filePath("tw_question_capture.wav"));

    // Out of debug mode nothing is written.
    engine.abort();
    // Restarting with debug files off must clear the microphone's capture path.
    EXPECT_EQ(engine.start(), 0);
    EXPECT_TRUE(NoteInputManager::instance()->micSource()->captureFilePath().isEmpty());
}

TEST_F(EngineTest, PagesCreateAndConfigureTheEngine)
{
    // Registration lets the inline QML instantiate the engine under the `Tonwick 1.0` import.
    qmlRegisterType<ImitationQuestionEngine>("Tonwick", 1, 0, "ImitationQuestionEngine");
    QQmlEngine qml;
    QList<QQmlError> warnings;
    QObject::connect(&qml, &QQmlEngine::warnings, [&](const QList<QQmlError>& w) { warnings << w; });
    QQmlComponent component(&qml);
    component.setData("import QtQuick 2.0\nimport Tonwick 1.0\n"
                      "ImitationQuestionEngine {\n"
                      "  property int rows: outcomeModel.length\n"
                      "  settings: { \"playbackMetronomeCountIn\": true, \"playbackMetronome\": false,\n"
                      "    \"captureMetronomeCountIn\": true, \"captureMetronome\": false,\n"
                      "    \"capturePlayback\": false, \"captureType\": 1 }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    auto* created = qobject_cast<ImitationQuestionEngine*>(object.get());
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->settingsValid());
    EXPECT_EQ(created->settings().captureType, 1);
    // Before any start the outcome model is empty, so the bound `rows` property reads 0.
    EXPECT_EQ(object->property("rows").toInt(), 0);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.first().toString());
}

} // namespace
