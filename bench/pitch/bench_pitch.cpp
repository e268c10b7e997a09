// Speed of the microphone detection pipeline over a minute of sung-like melody, on one core,
// next to aubio's command-line tools on the same audio.
//
//   bench_pitch                      all figures
//   bench_pitch --benchmark_filter=Pipeline
//
// Counters: rtf = seconds of audio analysed per second of wall time; rtf_cpu = the same per second
// of CPU time of every thread involved (steady on a busy machine); us_per_chunk and
// cpu_us_per_chunk = wall and CPU time per chunk of 2048 samples.
#include "pitch/Heuristics.h"
#include "pitch/MicrophonePipeline.h"
#include "pitch/OnsetDetection.h"
#include "pitch/WaveletStrategy.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The WAV header in melodyWav writes 44100 directly, so the two must agree.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
// The rtf counters divide this by the measured time, so it must match the audio generated: 120
// notes of kNoteSeconds.
constexpr double kSeconds = 60.0;
constexpr double kNoteSeconds = 0.5;

// Audio peaking near 0.4, plus one expected event per note that BM_Pipeline hands to the detector.
struct Melody {
    std::vector<double> samples;
    std::vector<PitchEvent> expected;
};

// A minute of half-second notes: five harmonics, attack, short release, vibrato, a little noise.
const Melody& melody()
{
    // Built on the first call and shared by every benchmark. The fixed seed 11 makes the noise,
    // and so the audio, the same in every run.
    static const Melody m = [] {
        Melody out;
        const int keys[] = {57, 60, 62, 64, 67, 64, 62, 60, 59, 62, 65, 64, 62, 60, 57, 55};
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0, 0.002);
        // 0.5 × 44100 = 22050 samples per note, and 60 / 0.5 = 120 notes, for 2,646,000 samples in
        // all.
        const size_t perNote = static_cast<size_t>(kNoteSeconds * kRate);
        const int notes = static_cast<int>(kSeconds / kNoteSeconds);
        for (int n = 0; n < notes; ++n) {
            const int key = keys[n % 16];
            // Equal temperament with key 69 at 440 Hz. For example, key 57 gives 220 Hz and key 60
            // about 261.6 Hz.
            const double f = 440.0 * std::pow(2.0, (key - 69) / 12.0);
            // The second and third fields take key % 12 and key / 12 − 1, so key 60 gives 0 and 4.
            // The fourth is the second at which the note begins in the audio.
            out.expected.push_back(PitchEvent{-1, key % 12, key / 12 - 1, n * kNoteSeconds, 0});
            double phase = 0;
            for (size_t i = 0; i < perNote; ++i) {
                const double t = static_cast<double>(i) / kRate;
                // Adding up the instantaneous frequency keeps the wave continuous while the pitch
                // swings by ±0.8 % at 5.5 Hz.
                phase += 2 * kPi * f * (1 + 0.008 * std::sin(2 * kPi * 5.5 * t)) / kRate;
                // A linear attack that reaches full level after 15 ms.
                double env = std::min(1.0, t / 0.015);
                const double rest = kNoteSeconds - t;
                // Over the last 40 ms the level falls as a square to zero; 20 ms before the end it
                // is 0.25.
                if (rest < 0.04)
                    env = std::min(env, (rest / 0.04) * (rest / 0.04));
                double v = 0;
                // Harmonic k has amplitude 1/k. These sum to 1 + 1/2 + 1/3 + 1/4 + 1/5 = 2.2833,
                // so dividing by it bounds the tone at 0.4 before noise.
                for (int k = 1; k <= 5; ++k)
                    v += std::sin(k * phase) / k;
                out.samples.push_back(0.4 * env * v / 2.2833 + noise(rng));
            }
        }
        return out;
    }();
    return m;
}

// The upper clamp 0.99997 × 32768 ≈ 32767.02 rounds to 32767, the largest short, while −1 maps to
// −32768.
std::vector<short> toShorts(const std::vector<double>& samples)
{
    std::vector<short> out;
    out.reserve(samples.size());
    for (double s : samples)
        out.push_back(static_cast<short>(std::lround(std::max(-1.0, std::min(0.99997, s)) * 32768.0)));
    return out;
}

// User plus system seconds. RUSAGE_SELF counts every thread of this process, the detector's worker
// included. RUSAGE_CHILDREN counts only children already waited for, which is the case after
// std::system returns.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Binds the calling thread to the CPU it is on, or CPU 0 if that cannot be read. Threads and
// processes started afterwards, such as std::system's shell, stay on that core.
void pinToOneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &set);
    sched_setaffinity(0, sizeof set, &set); // threads created later inherit it
}

class CountingListener : public PitchListener {
public:
    void newNote(PitchEvent*) override { ++notes; }
    int notes = 0;
};

// The whole configured pipeline: samples through addSample on this thread, analysis on the
// detector's worker, both on the same core.
void BM_Pipeline(benchmark::State& state)
{
    pinToOneCore();
    const Melody& m = melody();
    const std::vector<short> pcm = toShorts(m.samples);
    CountingListener listener;
    auto detector = createMicrophonePitchDetector(&listener);
    detector->setExpectedNotes(m.expected);
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        // Reset on each pass, so notes_found reports the last pass only.
        listener.notes = 0;
        detector->start();
        const double c0 = cpuSeconds(RUSAGE_SELF);
        const auto t0 = std::chrono::steady_clock::now();
        for (short s : pcm)
            detector->addSample(s);
        // Waiting puts the worker's analysis of the last chunks inside the timed span. Without it,
        // the time would cover little more than the hand-over.
        detector->waitUntilIdle();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds(RUSAGE_SELF) - c0;
        // With UseManualTime, MinTime(2.0) accumulates these times rather than the framework's
        // own.
        state.SetIterationTime(elapsed);
        wall += elapsed;
    }
    // Whole chunks only: 2,646,000 / 2048 gives 1291 per pass.
    const double chunks = static_cast<double>(pcm.size() / 2048) * static_cast<double>(state.iterations());
    // For example, one pass of 0.5 s gives an rtf of 120.
    state.counters["rtf"] = kSeconds * static_cast<double>(state.iterations()) / wall;
    state.counters["rtf_cpu"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
    state.counters["us_per_chunk"] = wall / chunks * 1e6;
    state.counters["cpu_us_per_chunk"] = cpu / chunks * 1e6;
    state.counters["notes_found"] = listener.notes;
    state.counters["notes_expected"] = static_cast<double>(m.expected.size());
}
BENCHMARK(BM_Pipeline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two strategies alone, per chunk, without the hand-over.
void BM_WaveletChunk(benchmark::State& state)
{
    const Melody& m = melody();
    PitchDetector detector;
    detector.setChunkSize(2048);
    detector.setSubChunkCount(2);
    WaveletStrategy strategy;
    size_t pos = 0;
    SampleChunk chunk(2048);
    for (auto _ : state) {
        // Wraps before a chunk would run past the end, so each cycle is 1291 chunks and the last
        // 2032 samples are never used.
        if (pos + 2048 > m.samples.size())
            pos = 0;
        std::copy(m.samples.begin() + static_cast<long>(pos), m.samples.begin() + static_cast<long>(pos + 2048), chunk.begin());
        strategy.process(chunk, detector);
        pos += 2048;
    }
    // kIsRate divides by the measured time, giving seconds of audio per second.
    state.counters["rtf"] = benchmark::Counter(2048.0 / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveletChunk)->Unit(benchmark::kMicrosecond);

void BM_OnsetChunk(benchmark::State& state)
{
    const Melody& m = melody();
    PitchDetector detector;
    DefaultOnsetDetectionStrategy strategy(2048, 512, 44100);
    size_t pos = 0;
    SampleChunk chunk(2048);
    for (auto _ : state) {
        if (pos + 2048 > m.samples.size()) {
            pos = 0;
            // The reset is kept out of the timing, and the onset state from the melody's end is
            // not carried into its start.
            state.PauseTiming();
            strategy.reset();
            detector.reset();
            state.ResumeTiming();
        }
        std::copy(m.samples.begin() + static_cast<long>(pos), m.samples.begin() + static_cast<long>(pos + 2048), chunk.begin());
        strategy.process(chunk, detector);
        pos += 2048;
    }
    state.counters["rtf"] = benchmark::Counter(2048.0 / kRate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnsetChunk)->Unit(benchmark::kMicrosecond);

// --- aubio on the same minute of audio ---

std::string melodyWav()
{
    // Written once per process. The pid in the name keeps concurrent runs apart, and the atexit
    // handler rebuilds the same name to delete the file.
    static const std::string path = [] {
        const std::string p = "/tmp/tw_bench_pitch_" + std::to_string(getpid()) + ".wav";
        const std::vector<short> pcm = toShorts(melody().samples);
        std::ofstream out(p, std::ios::binary);
        auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
        // A 44-byte PCM header. The RIFF size is 36 plus the data bytes, the fmt chunk is 16
        // bytes, and the format fields are: format 1, 1 channel, 44100 Hz, 88200 bytes per second
        // (44100 × 2), block align 2 and 16 bits.
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(44100);
        u32(88200);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
        std::atexit([] { std::remove(("/tmp/tw_bench_pitch_" + std::to_string(getpid()) + ".wav").c_str()); });
        return p;
    }();
    return path;
}

void runTool(benchmark::State& state, const char* tool, const char* options)
{
    pinToOneCore();
    // "command -v" fails when the tool is not on PATH, so the benchmark is skipped instead of
    // timing a failing command.
    const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        state.SkipWithError("aubio-tools is not installed");
        return;
    }
    const std::string wav = melodyWav();
    // The path is single-quoted for the shell, and the output is discarded so the terminal does
    // not slow the run.
    const std::string cmd = std::string(tool) + " " + options + " -i '" + wav + "' > /dev/null 2>&1";
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(RUSAGE_CHILDREN);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds(RUSAGE_CHILDREN) - c0; // the tool and its shell, start-up and file reading included
        // A failed run ends the benchmark, so the figures never include one.
        if (rc != 0) {
            state.SkipWithError("the aubio tool failed");
            return;
        }
        state.SetIterationTime(elapsed);
        wall += elapsed;
    }
    state.counters["rtf"] = kSeconds * static_cast<double>(state.iterations()) / wall;
    state.counters["rtf_cpu"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
}

// Default settings of each tool: yinfft pitch and hfc onsets, buffer 2048 / hop 256 and 512 / 256.
void BM_AubioPitch(benchmark::State& state) { runTool(state, "aubiopitch", ""); }
void BM_AubioOnset(benchmark::State& state) { runTool(state, "aubioonset", ""); }
// The same frame and hop as our pipeline.
void BM_AubioPitchSameFraming(benchmark::State& state) { runTool(state, "aubiopitch", "-B 2048 -H 1024"); }
void BM_AubioOnsetSameFraming(benchmark::State& state) { runTool(state, "aubioonset", "-B 2048 -H 512"); }
// Three fixed runs each, because every run is a whole process over the minute of audio.
BENCHMARK(BM_AubioPitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AubioOnset)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AubioPitchSameFraming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AubioOnsetSameFraming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
