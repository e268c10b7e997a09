// Cost of the real-time callback per frame, and of mixing overlapping regions in prepare.
#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Counts marker events and does nothing else, so the callback still pays for dispatching markers
// but the benchmark measures only the sequencer.
class NullMarkers : public AudioSequencerMarkerEventListener {
public:
    void newMarker(int, double) override { ++count; }
    int count = 0;
};

// Sums each delivered input sample so the input path's samples are consumed.
class NullInput : public AudioSequencerInputListener {
public:
    void newSample(double, short sample) override { sum += sample; }
    int64_t sum = 0;
};

// Builds a stereo tone at 44100 Hz with amplitude 8000: 0.8 s gives 35280 frames, each pushed
// twice as equal left and right samples, so 70560 samples.
std::unique_ptr<AudioBuffer> toneBuffer(double seconds, double frequency)
{
    auto b = std::make_unique<AudioBuffer>();
    const int frames = int(seconds * 44100);
    for (int i = 0; i < frames; ++i) {
        const auto s = int16_t(8000 * std::sin(2 * M_PI * frequency * i / 44100.0));
        b->getSamples().push_back(s);
        b->getSamples().push_back(s);
    }
    return b;
}

// A realistic exercise: ten output regions, one input region, twenty markers over 10 s.
void layOut(AudioSequencer& seq, AudioBuffer* note, NullInput* input, NullMarkers* markers)
{
    // Clearing first lets the same sequencer be laid out again whenever its timeline has played to
    // the end.
    seq.clear();
    // Ten 0.8 s notes one second apart do not overlap; the input region fills 9 s to 10 s and the
    // markers fall every 0.5 s from 0 to 9.5 s.
    for (int i = 0; i < 10; ++i)
        seq.addOutput(note, i * 1.0, true, false);
    seq.addInput(input, 9.0, 1.0, true);
    for (int i = 0; i < 20; ++i)
        seq.addMarker(markers, i, i * 0.5, true);
    if (seq.prepare() != AudioSequencer::ResultOk)
        std::abort(); // nothing plays: prepare cannot refuse
}

void BM_CallbackPerFrame(benchmark::State& state)
{
    const unsigned long frames = static_cast<unsigned long>(state.range(0));
    auto note = toneBuffer(0.8, 440.0);
    NullInput input;
    NullMarkers markers;
    AudioSequencer seq(44100, 2);
    AudioSequencer::StreamTiming timing;
    timing.inputLatency = 0.009;
    timing.outputLatency = 0.035;
    std::vector<short> in(frames, 100);
    std::vector<short> out(frames);
    layOut(seq, note.get(), &input, &markers);
    int64_t processed = 0;
    for (auto _ : state) {
        // Any result other than CallbackContinue means the timeline has ended; posted events are
        // delivered and the layout rebuilt with timing paused, so only callbacks are measured.
        if (seq.process(in.data(), out.data(), frames, &timing) != AudioSequencer::CallbackContinue) {
            state.PauseTiming();
            QCoreApplication::sendPostedEvents();
            layOut(seq, note.get(), &input, &markers);
            state.ResumeTiming();
        }
        processed += int64_t(frames);
        benchmark::DoNotOptimize(out.data());
    }
    QCoreApplication::sendPostedEvents();
    state.SetItemsProcessed(processed);
    // kIsRate divides the frame count by the elapsed time and kInvert turns that into time per
    // frame.
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(processed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallbackPerFrame)->Arg(128)->Arg(512);

void BM_PrepareMixing100Regions(benchmark::State& state)
{
    auto note = toneBuffer(2.0, 330.0);
    AudioSequencer seq(44100, 2);
    for (auto _ : state) {
        state.PauseTiming();
        seq.clear();
        // Regions start 20 ms apart and each lasts 2 s, so near 1.98 s all 100 overlap, the worst
        // case for mixing.
        for (int i = 0; i < 100; ++i)
            seq.addOutput(note.get(), i * 0.02, true, false);
        state.ResumeTiming();
        if (seq.prepare() != AudioSequencer::ResultOk) {
            state.SkipWithError("prepare refused");
            break;
        }
        benchmark::DoNotOptimize(seq.outputRegions().size());
    }
}
BENCHMARK(BM_PrepareMixing100Regions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only warnings and errors are logged, which keeps log formatting out of the timings.
    debugSetLevel(LOG_WARN_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
