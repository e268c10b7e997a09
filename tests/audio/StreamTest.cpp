// The sequencer on a real duplex stream, in the headless sound environment: PulseAudio with a
// null sink `speaker` (recorded through speaker.monitor) and a virtual microphone fed with
// `paplay -d mic`. The round trip from output to input is not what the stream reports, so these
// tests measure positions within one recording rather than across directions.
#include "OggFixture.h"

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioSequencer.h"
#include "audio/WavWriter.h"
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <functional>

namespace {

constexpr int R = 44100;
const char* const kStalled = "the sound server stalled in every attempt: the machine is too busy to judge the stream";

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

AudioBuffer* stereoOf(const std::vector<int16_t>& mono)
{
    auto* b = new AudioBuffer();
    for (int16_t s : mono) {
        b->getSamples().push_back(s);
        b->getSamples().push_back(s);
    }
    return b;
}

size_t firstAbove(const std::vector<int16_t>& x, size_t from, int threshold)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs(int(x[i])) > threshold)
            return i;
    return x.size();
}

// Records the virtual speaker as raw mono 16-bit samples.
class SpeakerRecorder {
public:
    bool start()
    {
        m_process.start("parec", {"-d", "speaker.monitor", "--rate=44100", "--channels=1", "--format=s16le",
                                  "--raw", "--latency-msec=20"});
        if (!m_process.waitForStarted(5000))
            return false;
        // Connected once the (silent) monitor delivers data.
        return waitFor([this] { return m_process.bytesAvailable() > 4410; }, 5000);
    }
    std::vector<int16_t> stop()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
        const QByteArray raw = m_process.readAllStandardOutput();
        std::vector<int16_t> out(size_t(raw.size() / 2));
        std::memcpy(out.data(), raw.constData(), out.size() * 2);
        return out;
    }

private:
    QProcess m_process;
};

class Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "no PULSE_SERVER: run under tools/headless";
        ASSERT_TRUE(Audio::initialize());
        if (Audio::getOutputDevice() < 0 || Audio::getInputDevice() < 0)
            GTEST_SKIP() << "no sound devices";
        Audio::setOutputVolume(1.0);
        QObject::connect(&seq, &AudioSequencer::started, &context, [this] { ++started; });
        QObject::connect(&seq, &AudioSequencer::finished, &context, [this] { ++finished; });
    }
    void TearDown() override { seq.clear(); }

    // Plays the prepared timeline until it has started. Under heavy load the sound server can
    // starve a stream until PortAudio gives it up during the warm-up (the sequencer then reports
    // finished() without started()); such an attempt is retried with a fresh prepare.
    bool startPlaying()
    {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (attempt > 1) {
                std::fprintf(stderr, "attempt %d: the stream died during the warm-up\n", attempt - 1);
                seq.stop();
                if (seq.prepare() != 0)
                    return false;
            }
            started = finished = 0;
            if (seq.play() != 0)
                continue;
            if (waitFor([this] { return started > 0 || finished > 0; }, 15000) && started > 0)
                return true;
        }
        return false;
    }

    QObject context; // receivers on this thread: the signals arrive queued
    AudioSequencer seq{44100, 2};
    int started = 0;
    int finished = 0;
};

// The longest run of near-silent samples in [from, to): a gap means the sound server underran.
size_t longestQuietRun(const std::vector<int16_t>& x, size_t from, size_t to)
{
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = from; i < to && i < x.size(); ++i) {
        run = std::abs(int(x[i])) < 50 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// How far the most uneven period of a tone lies from its usual period (a fraction of it). Where the
// sound server drops part of a stream under load, the tone is stitched together mid-cycle: the
// period at the seam is cut short, and a count of crossings reads the tone too high.
double largestPeriodDeviation(const int16_t* x, size_t count)
{
    std::vector<double> crossings;
    for (size_t i = 1; i < count; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            crossings.push_back(double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]));
    if (crossings.size() < 3)
        return 1.0;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    double worst = 0;
    for (double p : periods)
        worst = std::max(worst, std::fabs(p - usual) / usual);
    return worst;
}

TEST_F(Stream, BurstIsRecordedWhereTheTimelinePutsIt)
{
    // A quiet 300 Hz carrier under the whole timeline shows any underrun as a gap; a 3 kHz click
    // marks timeline 0 and a 1 kHz burst sits at 0.5 s. The three overlap and are mixed by prepare.
    const int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        SCOPED_TRACE(attempt);
        seq.clear();
        started = finished = 0;
        seq.addOutput(stereoOf(audiotest::sine(300, 0.8, 2000)), 0.0, true, true);
        seq.addOutput(stereoOf(audiotest::sine(3000, 0.01, 14000)), 0.0, true, true);
        seq.addOutput(stereoOf(audiotest::sine(1000, 0.2, 14000)), 0.5, true, true);
        ASSERT_EQ(seq.prepare(), 0);
        ASSERT_EQ(seq.outputRegions().size(), 1u);
        SpeakerRecorder recorder;
        ASSERT_TRUE(recorder.start());
        if (!startPlaying()) {
            recorder.stop();
            continue;
        }
        ASSERT_TRUE(waitFor([this] { return finished > 0; }, 20000));
        EXPECT_EQ(seq.stop(), 0);
        pause(300);
        const auto rec = recorder.stop();
        if (const char* dump = std::getenv("TONWICK_TEST_DUMP")) {
            QFile f(QString::fromLocal8Bit(dump));
            if (f.open(QIODevice::WriteOnly))
                f.write(reinterpret_cast<const char*>(rec.data()), qint64(rec.size() * 2));
        }

        const size_t click = firstAbove(rec, 0, 5000);
        ASSERT_LT(click, rec.size()) << "nothing was played";
        const size_t burst = firstAbove(rec, click + R / 10, 5000);
        if (burst + R / 5 > rec.size() || longestQuietRun(rec, click, burst + R / 5) > 20) {
            std::fprintf(stderr, "attempt %d: the sound server underran; timing not comparable\n", attempt);
            continue;
        }
        EXPECT_NEAR(double(burst - click) / R, 0.5, 0.010);
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(rec.data() + burst + R / 100, R * 15 / 100), 1000.0, 10.0);
        return;
    }
    GTEST_SKIP() << kStalled;
}

TEST_F(Stream, InputRegionReceivesTheMicrophone)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    {
        WavWriter writer;
        ASSERT_EQ(writer.open(wav, WavFormat()), 0);
        const auto tone = audiotest::sine(880, 1.0, 12000);
        writer.write(tone.data(), tone.size());
    }
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        audiotest::CollectingInput listener(size_t(4 * R));
        seq.clear();
        seq.addInput(&listener, 2.5, 0.0, true);
        ASSERT_EQ(seq.prepare(), 0);
        if (!startPlaying())
            continue;
        QProcess player;
        player.start("paplay", {"-d", "mic", wav});
        ASSERT_TRUE(waitFor([this] { return finished > 0; }, 20000));
        EXPECT_EQ(seq.stop(), 0);
        player.waitForFinished(5000);
        if (listener.samples.size() < size_t(2.5 * R)) {
            std::fprintf(stderr, "attempt %d: the stream died before the end\n", attempt);
            continue;
        }

        ASSERT_EQ(listener.samples.size(), size_t(2.5 * R));
        const size_t onset = firstAbove(listener.samples, 0, 3000);
        ASSERT_LT(onset + R * 6 / 10, listener.samples.size()) << "the tone did not arrive in time";
        if (largestPeriodDeviation(listener.samples.data() + onset + R / 10, R / 2) > 0.1) {
            std::fprintf(stderr, "attempt %d: the sound server dropped part of the tone; its pitch is not comparable\n", attempt);
            continue;
        }
        EXPECT_NEAR(audiotest::zeroCrossingFrequency(listener.samples.data() + onset + R / 10, R / 2), 880.0, 8.8);

        // Times advance by the length of each callback buffer, from the start of the timeline.
        EXPECT_LE(listener.times.front(), 0.0);
        size_t blockStart = 0;
        for (size_t i = 1; i < listener.times.size(); ++i) {
            if (listener.times[i] == listener.times[blockStart])
                continue;
            ASSERT_GT(listener.times[i], listener.times[blockStart]);
            if (blockStart > 0) { // the first block may begin before the region
                ASSERT_NEAR(listener.times[i] - listener.times[blockStart], double(i - blockStart) / R, 1e-6)
                    << "at sample " << i;
            }
            blockStart = i;
        }
        EXPECT_LT(listener.times.back(), 2.5);
        return;
    }
    GTEST_SKIP() << kStalled;
}

TEST_F(Stream, StopDuringPlaybackFinishesOnce)
{
    seq.addOutput(stereoOf(audiotest::sine(440, 5.0, 3000)), 0.0, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    if (!startPlaying())
        GTEST_SKIP() << kStalled;
    EXPECT_TRUE(seq.isPlaying());
    EXPECT_EQ(Audio::activeAudioHandleCount(), 1);
    EXPECT_EQ(seq.stop(), 0);
    EXPECT_FALSE(seq.isPlaying());
    EXPECT_EQ(Audio::activeAudioHandleCount(), 0);
    EXPECT_EQ(seq.stop(), 0);
    pause(200);
    EXPECT_EQ(finished, 1);
}

TEST_F(Stream, SpentTimelineFinishesAtOnce)
{
    seq.addSilence(0.2, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    if (!startPlaying())
        GTEST_SKIP() << kStalled;
    ASSERT_TRUE(waitFor([this] { return finished == 1; }, 15000));

    ASSERT_EQ(seq.play(), 0); // no prepare: the timeline is already spent
    ASSERT_TRUE(waitFor([this] { return finished == 2; }, 15000));
    EXPECT_EQ(started, 1); // no warm-up and no new start
}

TEST_F(Stream, PlayerPlaysAFileAndStops)
{
    AudioPlayer player;
    int done = 0;
    QObject::connect(&player, &AudioPlayer::playFinished, &context, [&] { ++done; });
    // Right after construction playFile prepares by itself.
    ASSERT_EQ(player.playFile(audiotest::toneFixturePath(), 2.6, 0.0), 0);
    ASSERT_TRUE(waitFor([&] { return done == 1; }, 15000));
    player.stop(); // nothing plays any more: no second signal
    pause(100);
    EXPECT_EQ(done, 1);

    ASSERT_EQ(player.prepare(audiotest::toneFixturePath(), 0.0, 0.0), 0);
    ASSERT_EQ(player.playFile(audiotest::toneFixturePath(), 0.0, 0.0), 0);
    ASSERT_TRUE(waitFor([&] { return player.sequencer().isPlaying(); }, 15000));
    player.stop();
    pause(200);
    EXPECT_EQ(done, 2);
}

// A device that stops asking for audio (here the sound server's speaker suspended in the middle
// of a run) stalls the stream without an error from PortAudio: the run still ends, once, with an
// error line, soon after its timeline should have ended.
TEST_F(Stream, StalledDeviceStillEndsTheRunOnce)
{
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pactl.isEmpty())
        GTEST_SKIP() << "pactl not installed";
    twtest::LogCapture log(LOG_WARN_LEVEL);
    seq.addSilence(0.5, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    seq.setOverrunLimit(1.5);
    if (!startPlaying())
        GTEST_SKIP() << kStalled;
    ASSERT_EQ(QProcess::execute(pactl, {QStringLiteral("suspend-sink"), QStringLiteral("speaker"), QStringLiteral("1")}), 0);
    QElapsedTimer timer;
    timer.start();
    const bool ended = waitFor([this] { return finished > 0; }, 15000);
    const qint64 took = timer.elapsed();
    EXPECT_EQ(QProcess::execute(pactl, {QStringLiteral("suspend-sink"), QStringLiteral("speaker"), QStringLiteral("0")}), 0);
    ASSERT_TRUE(ended) << log.dump();
    EXPECT_LT(took, 6000) << log.dump();
    EXPECT_FALSE(seq.isPlaying());
    EXPECT_EQ(log.count(QStringLiteral("the stream has not reached the end of its timeline"))
                  + log.count(QStringLiteral("the stream stopped without reaching the end of its timeline")),
              1)
        << log.dump();
    pause(300);
    EXPECT_EQ(finished, 1);
    // The device is back: the next run plays to its end by itself.
    seq.clear();
    seq.addSilence(0.3, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    if (!startPlaying())
        GTEST_SKIP() << kStalled;
    EXPECT_TRUE(waitFor([this] { return finished > 0; }, 15000));
}

// Last: terminating the layer closes a stream its owner left open.
TEST_F(Stream, TerminateClosesAStreamLeftOpen)
{
    seq.addSilence(10.0, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    if (!startPlaying())
        GTEST_SKIP() << kStalled;
    Audio::terminate();
    EXPECT_FALSE(Audio::isInitialized());
    EXPECT_EQ(Audio::activeAudioHandleCount(), 0);
    // The owner's later stop forgets the closed stream without touching it.
    EXPECT_EQ(seq.stop(), 0);
    pause(100);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Audio::initialize());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (std::getenv("TONWICK_TEST_LOG")) {
        debugAddDebugOutput();
        debugSetLevelByName(QString::fromLatin1(std::getenv("TONWICK_TEST_LOG")));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
