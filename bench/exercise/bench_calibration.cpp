// Input calibration: the level meter's work per captured sample, the probe search, and the wall
// time of one round-trip latency measurement on the sound devices (run under tools/headless;
// skipped without a sound server). Linked into bench_exercise, whose main runs them.
#include "audio/Audio.h"
#include "exercise/calibration/InputLevelMeter.h"
#include "exercise/calibration/LatencyCalibrator.h"
#include "exercise/calibration/LatencyProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

static void BM_LevelMeterPerSample(benchmark::State& state)
{
    InputLevelMeter meter;
    double sink = 0.0;
    QObject::connect(&meter, &InputLevelMeter::newInputLevel, [&sink](double level) { sink += level; });
    short s = 0;
    for (auto _ : state) {
        meter.newSample(0.0, s);
        s = short(s * 31 + 7);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelMeterPerSample);

static void BM_ProbeSearch(benchmark::State& state)
{
    const std::vector<int16_t>& probe = latencyprobe::probe();
    std::vector<int16_t> captured(size_t(8820 + probe.size() + 36000), 0);
    for (size_t i = 0; i < probe.size(); ++i)
        captured[8820 + 5000 + i] = int16_t(probe[i] / 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(latencyprobe::find(captured, probe, 8820, -8820, 35280));
}
BENCHMARK(BM_ProbeSearch)->Unit(benchmark::kMillisecond);

static void BM_RoundTripMeasurement(benchmark::State& state)
{
    // The probe comes back through the speaker's monitor; the sound library reads the source when
    // it starts, so it is named first.
    qputenv("PULSE_SOURCE", "speaker.monitor");
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !Audio::initialize()) {
        state.SkipWithError("no sound server (run under tools/headless)");
        return;
    }
    LatencyCalibrator calibrator;
    for (auto _ : state) {
        bool done = false;
        auto c1 = QObject::connect(&calibrator, &LatencyCalibrator::roundTripMeasured, [&done] { done = true; });
        auto c2 = QObject::connect(&calibrator, &LatencyCalibrator::failed, [&done, &state](const QString& why) {
            done = true;
            state.SkipWithError(qPrintable(why));
        });
        calibrator.measureRoundTrip();
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        state.counters["round_trip_ms"] = calibrator.roundTripMs();
    }
}
BENCHMARK(BM_RoundTripMeasurement)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
