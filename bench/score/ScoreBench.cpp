// Speed of getting a question's music ready: from the GMN text to a prepared sequence, and the
// FluidSynth rendering on its own as a real-time factor.
#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"
#include "score/MidiSynth.h"
#include "score/Score.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// An 8-measure melody exercise with count-in, metronome and counting overlay at tempo 100.
QString exercise(int variant)
{
    return QStringLiteral(
               "[ \\meter<\"4/4\"> \\key<-1> \\countIn \\metronome<\"accented\"> \\countingOverlay \\bpm<%1> "
               "c1/4 d e f | g/2 a/4 b& | c2/8 b&1/8 a/4 g/2 | f/4 e/8 d/8 c/2 | "
               "e/4 f g a | b&/4. a/8 g/4 f | e/8 f g a g/4 e | f/1 ]")
        .arg(100 + variant % 2); // two texts in turn, so that every call analyses
}

bool ready()
{
    static const bool ok = [] {
        const QString sf = MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
        if (sf.isEmpty() || MidiSynth::instance()->initialize(sf) != MidiSynth::RC_OK)
            return false;
        return Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    }();
    return ok;
}

void BM_SetGmnToPreparedSequence(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no SoundFont or score sounds");
        return;
    }
    Score score;
    int variant = 0;
    for (auto _ : state) {
        if (!score.setGMNCode(exercise(variant++)) || !score.prepare()) {
            state.SkipWithError("the exercise did not prepare");
            return;
        }
        benchmark::DoNotOptimize(score.sequencer()->getDuration());
    }
    state.counters["notes"] = score.noteCount();
    state.counters["sequence_s"] = score.sequencer()->getDuration();
}
BENCHMARK(BM_SetGmnToPreparedSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FluidSynthRealTimeFactor(benchmark::State& state)
{
    if (!ready()) {
        state.SkipWithError("no SoundFont");
        return;
    }
    QTemporaryDir dir;
    const QString midi = dir.filePath(QStringLiteral("exercise.mid"));
    const gmn::ParseResult parsed = gmn::parseGmn(exercise(0));
    gmn::MidiParams params;
    params.tempo = 100;
    if (!parsed.ok() || !gmn::writeMidiFile(*parsed.score, midi, params)) {
        state.SkipWithError("could not write the MIDI file");
        return;
    }
    double audioSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        AudioBuffer buffer;
        QElapsedTimer timer;
        timer.start();
        if (MidiSynth::instance()->renderToAudioBuffer(midi, &buffer) != MidiSynth::RC_OK) {
            state.SkipWithError("rendering failed");
            break;
        }
        wallSeconds += timer.nsecsElapsed() / 1e9;
        audioSeconds += buffer.getDuration();
    }
    state.counters["realtime_factor"] = wallSeconds > 0 ? audioSeconds / wallSeconds : 0;
    state.counters["audio_s"] = audioSeconds / double(state.iterations());
}
BENCHMARK(BM_FluidSynthRealTimeFactor)->Unit(benchmark::kMillisecond)->UseRealTime();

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
