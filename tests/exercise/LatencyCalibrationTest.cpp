// Latency measurement: the probe found in synthetic captures, tap matching, and on the headless
// sound server the round trip with and without an extra 200 ms loopback, a silent input, and a
// tap-along answered 50 ms late.
#include "CalibrationTestSupport.h"

#include "audio/Audio.h"
#include "exercise/calibration/LatencyCalibrator.h"
#include "exercise/calibration/LatencyProbe.h"

#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace calibtest;

namespace {

class LatencyCalibrationTest : public CalibrationTest {};

TEST(LatencyProbe, FoundAtItsDelayThroughNoiseAndGain)
{
    const std::vector<int16_t>& probe = latencyprobe::probe();
    std::mt19937 random(7);
    struct Case {
        int delay; // samples after the expected place
        double gain;
        double noise; // RMS, full scale 1
        bool clear;
    };
    const Case cases[] = {
        {0, 1.0, 0.0, true},
        {4410, 0.5, 0.0, true},
        {-300, 1.0, 0.0, true},
        {5100, 0.05, 0.01, true},
        {30000, 0.2, 0.02, true},
        {2000, 0.0, 0.05, false},
    };
    for (const Case& c : cases) {
        const int expectedAt = 8820;
        std::vector<int16_t> captured(size_t(expectedAt + probe.size() + 36000), 0);
        std::normal_distribution<double> noise(0.0, c.noise * 32767.0);
        for (size_t i = 0; i < captured.size(); ++i) {
            double v = c.noise > 0 ? noise(random) : 0.0;
            const long j = long(i) - expectedAt - c.delay;
            if (j >= 0 && j < long(probe.size()))
                v += c.gain * probe[size_t(j)];
            captured[i] = int16_t(std::max(-32768.0, std::min(32767.0, std::round(v))));
        }
        const latencyprobe::Match m = latencyprobe::find(captured, probe, expectedAt, -expectedAt, 35280);
        if (c.clear) {
            EXPECT_EQ(m.lag, c.delay) << c.delay << " " << c.gain;
            EXPECT_GT(m.confidence, LatencyCalibrator::kMinConfidence) << c.delay << " " << c.gain;
            EXPECT_LT(m.runnerUp, 0.5 * m.confidence) << c.delay << " " << c.gain;
            latencyprobe::Match checked = m;
            latencyprobe::checkBursts(captured, probe, expectedAt, checked);
            EXPECT_EQ(checked.bursts, 8);
            EXPECT_GE(checked.burstsAgreeing, 7) << c.delay << " " << c.gain;
        } else {
            EXPECT_LT(m.confidence, LatencyCalibrator::kMinConfidence);
        }
    }
}

TEST(LatencyProbe, ADropoutInTheCaptureIsSeenInItsBursts)
{
    const std::vector<int16_t>& probe = latencyprobe::probe();
    const int expectedAt = 8820;
    std::vector<int16_t> captured(size_t(expectedAt + probe.size() + 20000), 0);
    const size_t gapAt = 300 * 44100 / 1000, gap = 882; // 20 ms lost after 300 ms
    for (size_t j = 0; j < probe.size(); ++j) {
        const size_t to = expectedAt + 1000 + (j < gapAt ? j : j - gap);
        if (j < gapAt || j >= gapAt + gap)
            captured[to] = probe[j];
    }
    latencyprobe::Match m = latencyprobe::find(captured, probe, expectedAt, -expectedAt, 10000);
    latencyprobe::checkBursts(captured, probe, expectedAt, m);
    EXPECT_EQ(m.bursts, 8);
    EXPECT_LE(m.burstsAgreeing, 5) << "lag " << m.lag;
}

TEST(LatencyProbe, SilenceAndEmptyCapturesGiveNoMatch)
{
    const std::vector<int16_t>& probe = latencyprobe::probe();
    std::vector<int16_t> silent(probe.size() + 20000, 0);
    const latencyprobe::Match m = latencyprobe::find(silent, probe, 1000, -1000, 10000);
    EXPECT_EQ(m.confidence, 0.0);
    EXPECT_EQ(m.level, 0.0);
    const latencyprobe::Match none = latencyprobe::find({}, probe, 1000, -1000, 10000);
    EXPECT_EQ(none.confidence, 0.0);
}

TEST(TapAlong, TapsMatchTheNearestClickOnce)
{
    const std::vector<double> clicks = {1.0, 1.6, 2.2};
    // Early, late, a double tap on one click, a stray tap between clicks.
    const std::vector<double> offsets = LatencyCalibrator::tapOffsets({0.98, 1.65, 1.70, 1.9, 2.26}, clicks);
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_NEAR(offsets[0], -20.0, 1e-9);
    EXPECT_NEAR(offsets[1], 50.0, 1e-9);
    EXPECT_NEAR(offsets[2], 60.0, 1e-9);
    EXPECT_DOUBLE_EQ(latencyprobe::median({50.0, -20.0, 60.0}), 50.0);
    EXPECT_DOUBLE_EQ(latencyprobe::median({1.0, 4.0, 2.0, 3.0}), 2.5);
    EXPECT_DOUBLE_EQ(latencyprobe::median({}), 0.0);
}

// The latency PulseAudio reports for the loopback's path: its buffer plus the sink's (ms); 0
// when there is no loopback.
double loopbackLatencyMs()
{
    const QStringList lines = pulse("pactl", {"list", "sink-inputs"}).split('\n');
    bool inLoopback = false;
    double total = 0.0;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith("Sink Input #"))
            inLoopback = false;
        if (line.contains("module-loopback"))
            inLoopback = true;
        if (!inLoopback)
            continue;
        for (const char* key : {"Buffer Latency:", "Sink Latency:"})
            if (line.startsWith(key))
                total += line.mid(int(strlen(key))).trimmed().section(' ', 0, 0).toDouble() / 1000.0;
    }
    return total;
}

// Chooses the PulseAudio source the next stream records from.
void recordFrom(const char* source)
{
    qputenv("PULSE_SOURCE", source);
}

double measureOnce(LatencyCalibrator& calibrator, QString* failure, qint64* wallMs)
{
    QSignalSpy measured(&calibrator, &LatencyCalibrator::roundTripMeasured);
    QSignalSpy failed(&calibrator, &LatencyCalibrator::failed);
    QElapsedTimer wall;
    wall.start();
    calibrator.measureRoundTrip();
    waitFor([&] { return measured.count() + failed.count() > 0; }, 30000);
    if (wallMs)
        *wallMs = wall.elapsed();
    if (!failed.isEmpty())
        *failure = failed.first().at(0).toString();
    return measured.isEmpty() ? -1.0 : measured.first().at(0).toDouble();
}

// A measurement the sound server starved (its stream stalled or died) is tried once more.
double measure(LatencyCalibrator& calibrator, QString* failure, qint64* wallMs = nullptr)
{
    double ms = measureOnce(calibrator, failure, wallMs);
    if (ms < 0 && (failure->startsWith("The measurement did not finish") || failure->startsWith("The input stopped"))) {
        std::printf("measurement starved by the sound server (%s); trying again\n", qPrintable(*failure));
        failure->clear();
        ms = measureOnce(calibrator, failure, wallMs);
    }
    return ms;
}

TEST_F(LatencyCalibrationTest, RoundTripGrowsByTheLoopbacksDelay)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    ASSERT_TRUE(Audio::initialize());
    LatencyCalibrator calibrator;

    int rc = 0;
    // The loopback corrects its latency every second (by resampling) towards 200 ms; measure once
    // PulseAudio reports it there.
    const QString module = pulse("pactl", {"load-module", "module-loopback", "source=speaker.monitor", "sink=mic", "latency_msec=200", "adjust_time=1"}, &rc);
    ASSERT_EQ(rc, 0) << "cannot load a loopback";
    struct Unload {
        QString module;
        ~Unload()
        {
            pulse("pactl", {"unload-module", module});
            recordFrom("speaker.monitor");
        }
    } unload{module};
    double held = 0.0;
    int steady = 0;
    waitFor([&] {
        held = loopbackLatencyMs();
        steady = std::abs(held - 200.0) <= 15.0 ? steady + 1 : 0;
        waitFor([] { return false; }, 250);
        return steady >= 4;
    },
            15000);

    // Each duplex stream starts with a backlog of input the host drops in steps and settles at a
    // round trip of its own, which differs from the next stream's by anything from a few to
    // hundreds of milliseconds on a busy machine; the measurement takes it off (the stream's own
    // times tell it), so what two measurements differ by is the loopback's delay alone. What the
    // loopback holds wanders by some milliseconds while it corrects itself, and a sound server
    // starved by a busy machine spoils a measurement: a pair is tried up to three times.
    bool close = false;
    for (int attempt = 1; attempt <= 3 && !close; ++attempt) {
        QString failure;
        qint64 wallMs = 0;
        recordFrom("speaker.monitor");
        const double direct = measure(calibrator, &failure, &wallMs);
        ASSERT_GT(direct, 0.0) << failure.toStdString();
        EXPECT_GT(calibrator.confidence(), 0.8);
        EXPECT_DOUBLE_EQ(written.value("input_latency_ms").toDouble(), direct);
        recordFrom("mic.monitor");
        const double delayed = measure(calibrator, &failure);
        ASSERT_GT(delayed, 0.0) << failure.toStdString();
        std::printf("round trip %d: direct %.1f ms (%lld ms wall), through a 200 ms loopback %.1f ms (confidence "
                    "%.2f; the loopback held %.1f ms): %.1f ms more\n",
                    attempt, direct, static_cast<long long>(wallMs), delayed, calibrator.confidence(),
                    loopbackLatencyMs(), delayed - direct);
        close = std::abs(delayed - direct - 200.0) <= 10.0;
    }
    EXPECT_TRUE(close) << "no pair of measurements differed by 200 +- 10 ms";
    recordFrom("speaker.monitor");
}

TEST_F(LatencyCalibrationTest, ASilentInputIsAClearFailure)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    ASSERT_TRUE(Audio::initialize());
    LatencyCalibrator calibrator;
    recordFrom("mic.monitor"); // nothing plays into the microphone
    QString failure;
    EXPECT_LT(measure(calibrator, &failure), 0.0);
    EXPECT_TRUE(failure.startsWith("No sound came back")) << failure.toStdString();
    EXPECT_EQ(calibrator.failReason(), failure);
    EXPECT_FALSE(written.contains("input_latency_ms"));
    EXPECT_FALSE(calibrator.measuring());
}

TEST_F(LatencyCalibrationTest, TapsFiftyMillisecondsLateMeasureFifty)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    ASSERT_TRUE(Audio::initialize());
    LatencyCalibrator calibrator;
    QSignalSpy measured(&calibrator, &LatencyCalibrator::tapLatencyMeasured);
    QSignalSpy failed(&calibrator, &LatencyCalibrator::failed);
    int clicks = 0;
    // Each tap 50 ms after its click is due (a busy event loop delivers the click itself late).
    QObject::connect(&calibrator, &LatencyCalibrator::click, &calibrator, [&](int index) {
        ++clicks;
        const qint64 due = calibrator.clickDueNs(index) + 50000000;
        const qint64 waitMs = std::max<qint64>(0, (due - LatencyCalibrator::steadyNowNs()) / 1000000);
        QTimer::singleShot(int(waitMs), Qt::PreciseTimer, &calibrator, [&calibrator, due] {
            while (LatencyCalibrator::steadyNowNs() < due) {
            }
            calibrator.tap();
        });
    });
    calibrator.startTapAlong();
    ASSERT_TRUE(waitFor([&] { return measured.count() + failed.count() > 0; }, 40000));
    ASSERT_EQ(failed.count(), 0) << failed.first().at(0).toString().toStdString() << "\n"
                                 << lines.filter("tw-calibrator").join('\n').toStdString();
    EXPECT_EQ(clicks, 8);
    EXPECT_GE(calibrator.tapCount(), 6); // a stalled event loop may lose a tap
    std::printf("tap latency of taps sent 50 ms after each click: %.1f ms\n", calibrator.tapLatencyMs());
    EXPECT_NEAR(calibrator.tapLatencyMs(), 50.0, 5.0);
    EXPECT_DOUBLE_EQ(written.value("tap_latency_ms").toDouble(), calibrator.tapLatencyMs());

    // Too few taps: a failure, nothing stored.
    written.clear();
    calibrator.disconnect(&calibrator);
    calibrator.startTapAlong();
    ASSERT_TRUE(waitFor([&] { return failed.count() > 0; }, 40000));
    EXPECT_TRUE(failed.first().at(0).toString().startsWith("Tap along with at least 4"));
    EXPECT_FALSE(written.contains("tap_latency_ms"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
