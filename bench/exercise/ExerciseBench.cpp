// Speed of an imitation question: a note from the note input to its outcome row and the
// re-coloured input score (so each note shows graded while the learner sings), and start() to
// the prepared timeline of an 8-measure question (played, then played again under the answer).
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "exercise/Evaluator.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/MidiSynth.h"
#include "score/RoleItemModel.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// An 8-measure melody at tempo 100.
const char* const kMelody =
    "[ \\meter<\"4/4\"> c1/4 d e f | g/2 a/4 b& | c2/8 b&1/8 a/4 g/2 | f/4 e/8 d/8 c/2 | "
    "e/4 f g a | b&/4. a/8 g/4 f | e/8 f g a g/4 e | f/1 ]";

bool ready()
{
    static const bool ok = [] {
        const QString sf = MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
        if (sf.isEmpty() || MidiSynth::instance()->initialize(sf) != MidiSynth::RC_OK)
            return false;
        NoteInputManager::instance()->initialize();
        return Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    }();
    return ok;
}

QVariantMap settings(int captureType)
{
    return QVariantMap{{"playbackMetronomeCountIn", true}, {"playbackMetronome", false}, {"captureMetronomeCountIn", true}, {"captureMetronome", false}, {"capturePlayback", true}, {"captureType", captureType}};
}

void BM_NoteToGradedRow(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no SoundFont or score sounds");
        return;
    }
    Score question, answer, input;
    for (Score* s : {&question, &answer, &input}) {
        s->setTempo(100);
        s->setGMNCode(QString::fromLatin1(kMelody));
    }
    ImitationQuestionEngine engine;
    engine.setQuestionScore(&question);
    engine.setAnswerScore(&answer);
    engine.setInputScore(&input);
    engine.setSettingsMap(settings(2));
    if (engine.start() != 0) {
        state.SkipWithError("the question did not start");
        return;
    }
    engine.abort();
    QCoreApplication::processEvents();
    NoteInputManager* mgr = NoteInputManager::instance();
    NoteInput* in = mgr->singingInput();
    in->setEvaluator(engine.evaluator());
    const QList<NoteInfo> notes = answer.noteInfoList();
    int next = 0;
    in->start(0.0);
    for (auto _ : state) {
        if (!in->isStarted()) {
            state.PauseTiming();
            engine.reset();
            in->setEvaluator(engine.evaluator());
            in->start(0.0);
            next = 0;
            state.ResumeTiming();
        }
        const NoteInfo& n = notes[next];
        // Every third note a semitone off: both colours are drawn.
        const int pitch = (int(n.note) + (next % 3 == 2 ? 1 : 0)) % 12;
        in->handleInput(mgr->micSource(), Pitch(pitch), n.octave + 3, n.timeSegment.start);
        ++next;
        benchmark::DoNotOptimize(engine.outcomeModel()->rowCount());
    }
    in->stop();
}
BENCHMARK(BM_NoteToGradedRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToPreparedSequence(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no SoundFont or score sounds");
        return;
    }
    Score question, answer;
    for (Score* s : {&question, &answer}) {
        s->setTempo(100);
        s->setGMNCode(QString::fromLatin1(kMelody));
    }
    ImitationQuestionEngine engine;
    engine.setQuestionScore(&question);
    engine.setAnswerScore(&answer);
    engine.setSettingsMap(settings(1));
    int variant = 0;
    for (auto _ : state) {
        // A new question every time: its music is rendered once, for the question, and copied
        // for the capture.
        state.PauseTiming();
        question.setTempo(100 + variant++ % 2);
        state.ResumeTiming();
        bool laidOut = false;
        QMetaObject::Connection c = QObject::connect(&engine, &ImitationQuestionEngine::started, [&] { laidOut = true; });
        if (engine.start() != 0) {
            state.SkipWithError("the question did not start");
            return;
        }
        // The state machine lays the timeline out on its next event.
        while (!laidOut)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QObject::disconnect(c);
        benchmark::DoNotOptimize(engine.sequencer()->getDuration());
    }
    state.counters["sequence_s"] = engine.sequencer()->getDuration();
}
BENCHMARK(BM_StartToPreparedSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    debugSetLevel(LOG_ERROR_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
