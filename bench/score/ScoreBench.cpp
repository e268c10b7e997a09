// Speed of getting a question's music ready: from the GMN text to a prepared sequence, and the
// FluidSynth rendering on its own as a real-time factor; and loading the General MIDI SoundFont,
// which start-up waits for.
//
// Target: loading the SoundFont as start-up does (samples read on demand) at most 0.25 s, and the
// first rendering after it no slower than 1.5 times a later one.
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
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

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

// Arg 0: the samples read on demand, as start-up loads the SoundFont; 1: all samples at once.
// Each iteration loads into a synthesizer of its own (the file is in the page cache after the
// first), then renders the exercise once: the first rendering's time shows what reading the
// samples on demand leaves to the first question.
void BM_LoadSoundFont(benchmark::State& state)
{
    const QString sf = MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
    if (sf.isEmpty()) {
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
    const auto loading = state.range(0) ? MidiSynth::SampleLoading::All : MidiSynth::SampleLoading::OnDemand;
    std::vector<double> loads, firstRenders, laterRenders;
    for (auto _ : state) {
        auto synth = std::make_unique<MidiSynth>();
        QElapsedTimer timer;
        timer.start();
        if (synth->initialize(sf, loading) != MidiSynth::RC_OK) {
            state.SkipWithError("the SoundFont does not load");
            return;
        }
        const double load = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(load);
        loads.push_back(load);
        for (std::vector<double>* renders : {&firstRenders, &laterRenders}) {
            AudioBuffer buffer;
            timer.restart();
            if (synth->renderToAudioBuffer(midi, &buffer) != MidiSynth::RC_OK) {
                state.SkipWithError("rendering failed");
                return;
            }
            renders->push_back(timer.nsecsElapsed() / 1e9);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["load_median_s"] = median(loads);
    state.counters["first_render_median_s"] = median(firstRenders);
    state.counters["later_render_median_s"] = median(laterRenders);
}
BENCHMARK(BM_LoadSoundFont)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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
