// The sequencer's timeline and its real-time callback, driven without a device.
#include "OggFixture.h"

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr double R = 44100.0;

// A stereo buffer whose frames are given as (left, right) pairs flattened.
AudioBuffer* stereo(std::vector<int16_t> samples)
{
    auto* b = new AudioBuffer();
    b->getSamples() = std::move(samples);
    return b;
}

// A stereo buffer of `frames` frames with the left channel at `left` and the right at -1.
AudioBuffer* constant(int frames, int16_t left)
{
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(-1);
    }
    return stereo(std::move(s));
}

class MarkerRecorder : public AudioSequencerMarkerEventListener {
public:
    void newMarker(int id, double position) override
    {
        ids.push_back(id);
        positions.push_back(position);
        threads.push_back(QThread::currentThread());
    }
    std::vector<int> ids;
    std::vector<double> positions;
    std::vector<QThread*> threads;
};

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Audio::setOutputVolume(1.0);
        QObject::connect(&seq, &AudioSequencer::started, [this] { ++startedCount; });
        QObject::connect(&seq, &AudioSequencer::finished, [this] { ++finishedCount; });
    }
    void TearDown() override
    {
        Audio::setOutputVolume(1.0);
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
    }

    // One callback invocation with an output buffer (and an input buffer when given).
    int invoke(unsigned long frames, const std::vector<int16_t>* input = nullptr)
    {
        out.assign(frames, int16_t(7777));
        return seq.process(input ? reinterpret_cast<const short*>(input->data()) : nullptr,
                           reinterpret_cast<short*>(out.data()), frames, &timing);
    }
    void warmUp(unsigned long frames)
    {
        for (int i = 0; i < AudioSequencer::kWarmupInvocations; ++i)
            ASSERT_EQ(invoke(frames), AudioSequencer::CallbackContinue);
    }
    // Plays the prepared timeline after the warm-up and returns the output, invocation by invocation.
    std::vector<int16_t> playOut(unsigned long frames, int invocations)
    {
        std::vector<int16_t> all;
        warmUp(frames);
        for (int i = 0; i < invocations; ++i) {
            invoke(frames);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    // Log lines from captureLog() on; kept until the fixture has torn down.
    void captureLog(int level)
    {
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        debugSetLevel(level);
    }

    QStringList lines;
    AudioSequencer seq{44100, 2};
    AudioSequencer::StreamTiming timing;
    std::vector<int16_t> out;
    int startedCount = 0;
    int finishedCount = 0;
};

TEST_F(Sequencer, AddOperationsPlaceItemsAbsoluteOrAfterTheTimeline)
{
    seq.addOutput(constant(88200, 1), 0.0, true, true); // 0.0 .. 2.0
    MarkerRecorder listener;
    seq.addMarker(&listener, 7, 0.0, false); // appended: 2.0
    seq.addMarker(&listener, 8, 1.0, true);  // inside, no extension
    EXPECT_DOUBLE_EQ(seq.getDuration(), 2.0);
    seq.addSilence(1.0, 0.0, false); // 2.0 .. 3.0
    audiotest::CollectingInput input;
    seq.addInput(&input, 1.0, 0.5, false); // 3.5 .. 4.5
    EXPECT_DOUBLE_EQ(seq.getDuration(), 4.5);
    ASSERT_EQ(seq.markerRegions().size(), 2u);
    EXPECT_DOUBLE_EQ(seq.markerRegions()[0]->getPosition(), 2.0);
    EXPECT_DOUBLE_EQ(seq.inputRegions()[0]->getPosition(), 3.5);
    EXPECT_EQ(seq.inputRegions()[0]->getLength(), 44100);

    ASSERT_EQ(seq.prepare(), 0);
    EXPECT_DOUBLE_EQ(seq.getDuration(), 4.6);                     // 0.1 s of tail
    EXPECT_DOUBLE_EQ(seq.markerRegions()[0]->getPosition(), 1.0); // sorted
    seq.clear();
    EXPECT_EQ(seq.getDuration(), 0.0);
    EXPECT_TRUE(seq.outputRegions().empty() && seq.markerRegions().empty() && seq.inputRegions().empty());
}

TEST_F(Sequencer, PrepareMixesOverlappingOutputRegions)
{
    struct Case {
        const char* name;
        std::vector<double> positions;
        std::vector<int> frames;
        std::vector<double> expectedDurations; // regions left after prepare
    };
    const Case cases[] = {
        {"half overlap", {0.0, 0.5}, {44100, 44100}, {1.5}},
        {"apart", {0.0, 3.0}, {44100, 44100}, {1.0, 1.0}},
        {"chain", {0.0, 0.8, 1.7}, {44100, 44100, 22050}, {2.2}},
        {"adjacent", {0.0, 1.0}, {44100, 44100}, {2.0}},
        {"unsorted", {3.0, 0.5, 0.0}, {44100, 44100, 44100}, {1.5, 1.0}},
        {"contained", {0.0, 0.25}, {44100, 4410}, {1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seq.clear();
        for (size_t i = 0; i < c.positions.size(); ++i)
            seq.addOutput(constant(c.frames[i], 10), c.positions[i], true, true);
        ASSERT_EQ(seq.prepare(), 0);
        ASSERT_EQ(seq.outputRegions().size(), c.expectedDurations.size());
        for (size_t i = 0; i < c.expectedDurations.size(); ++i)
            EXPECT_NEAR(seq.outputRegions()[i]->getDuration(), c.expectedDurations[i], 1e-9);
    }
}

TEST_F(Sequencer, MixedBufferHoldsTheSumWhereRegionsOverlap)
{
    // The same (not owned) buffer twice, 1 s long, at 0.0 and 0.5 s.
    AudioBuffer shared;
    for (int i = 0; i < 44100; ++i) {
        shared.getSamples().push_back(int16_t(i % 100));
        shared.getSamples().push_back(int16_t(-(i % 50)));
    }
    seq.addOutput(&shared, 0.0, true, false);
    seq.addOutput(&shared, 0.5, true, false);
    ASSERT_EQ(seq.prepare(), 0);
    ASSERT_EQ(seq.outputRegions().size(), 1u);
    const auto& region = *seq.outputRegions()[0];
    EXPECT_EQ(region.getPosition(), 0.0);
    EXPECT_TRUE(region.ownsBuffer());
    const auto& mixed = region.getBuffer()->getSamples();
    ASSERT_EQ(mixed.size(), size_t(2 * 66150));
    const auto& src = shared.getSamples();
    for (size_t frame : {size_t(0), size_t(22049), size_t(22050), size_t(30000), size_t(44099), size_t(44100),
                         size_t(66149)}) {
        SCOPED_TRACE(frame);
        int left = 0;
        int right = 0;
        if (frame < 44100) {
            left += src[2 * frame];
            right += src[2 * frame + 1];
        }
        if (frame >= 22050) {
            left += src[2 * (frame - 22050)];
            right += src[2 * (frame - 22050) + 1];
        }
        EXPECT_EQ(mixed[2 * frame], left);
        EXPECT_EQ(mixed[2 * frame + 1], right);
    }
}

TEST_F(Sequencer, MixingKeepsChannelsApartAtAnyPosition)
{
    // 0.5 s + half a frame: the later region still starts on a left sample.
    auto lr = [](int frames, int16_t left, int16_t right) {
        std::vector<int16_t> s;
        for (int i = 0; i < frames; ++i) {
            s.push_back(left);
            s.push_back(right);
        }
        return stereo(std::move(s));
    };
    seq.addOutput(lr(44100, 100, -100), 0.0, true, true);
    seq.addOutput(lr(4410, 10, -10), 0.5 + 0.5 / R, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    ASSERT_EQ(seq.outputRegions().size(), 1u);
    const auto& mixed = seq.outputRegions()[0]->getBuffer()->getSamples();
    for (size_t i = 0; i < mixed.size(); i += 2) {
        ASSERT_TRUE(mixed[i] == 100 || mixed[i] == 110) << "left of frame " << i / 2 << ": " << mixed[i];
        ASSERT_TRUE(mixed[i + 1] == -100 || mixed[i + 1] == -110) << "right of frame " << i / 2;
    }
    EXPECT_EQ(mixed[2 * 22050], 110);
}

TEST_F(Sequencer, MixingLimitsOutOfRangeSumsToThePreviousSample)
{
    QStringList lines;
    QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
    debugSetLevel(LOG_DEBUG_LEVEL);
    seq.addOutput(stereo({100, 200, 30000, 30000, 5, 6, 7, 8}), 0.0, true, true);
    seq.addOutput(stereo({1, 1, 30000, 1, 1, 1, 1, 1}), 0.0, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    ASSERT_EQ(seq.outputRegions().size(), 1u);
    const std::vector<int16_t> expected = {101, 201, 201, 30001, 6, 7, 8, 9};
    EXPECT_EQ(seq.outputRegions()[0]->getBuffer()->getSamples(), expected);
    EXPECT_EQ(lines.filter("mixed regions 0-1 (samples=8 ; mixed=7 ; limited=1)").size(), 1) << lines.join('\n').toStdString();
}

TEST_F(Sequencer, WarmUpIsSilentAndStartedComesWithTheTwentiethInvocation)
{
    seq.addOutput(constant(4410, 1000), 0.0, true, true);
    audiotest::CollectingInput input;
    seq.addInput(&input, 0.1, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    const std::vector<int16_t> mic(256, 42);
    for (int i = 1; i <= 19; ++i) {
        ASSERT_EQ(invoke(256, &mic), AudioSequencer::CallbackContinue);
        EXPECT_EQ(out, std::vector<int16_t>(256, 0)) << "invocation " << i;
    }
    EXPECT_EQ(startedCount, 0);
    EXPECT_TRUE(input.samples.empty());
    EXPECT_FALSE(seq.isPlaying());

    ASSERT_EQ(invoke(256, &mic), AudioSequencer::CallbackContinue);
    EXPECT_EQ(startedCount, 1);
    EXPECT_TRUE(seq.isPlaying());
    EXPECT_EQ(out, std::vector<int16_t>(256, 1000));
    EXPECT_EQ(input.samples.size(), 256u);
    EXPECT_EQ(input.times.front(), 0.0);

    invoke(256, &mic);
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(seq.prepare(), AudioSequencer::ResultPlaying); // changes nothing while playing
    EXPECT_EQ(seq.outputRegions().size(), 1u);
}

TEST_F(Sequencer, OutputVolumeScalesEverySample)
{
    struct Case {
        double volume;
        int16_t sample;
        int16_t expected;
    };
    const Case cases[] = {{1.0, 1001, 1001}, {0.5, 1001, 500}, {0.5, -1001, -500}, {0.0, 1234, 0}, {2.0, 30000, 32767}, {2.0, -30000, -32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        SCOPED_TRACE(c.sample);
        seq.clear();
        seq.addOutput(constant(64, c.sample), 0.0, true, true);
        ASSERT_EQ(seq.prepare(), 0);
        Audio::setOutputVolume(c.volume);
        const auto played = playOut(64, 1);
        EXPECT_EQ(played, std::vector<int16_t>(64, c.expected));
    }
}

TEST_F(Sequencer, StereoBufferPlaysItsLeftChannel)
{
    std::vector<int16_t> samples(1000);
    for (int i = 0; i < 1000; ++i)
        samples[size_t(i)] = int16_t(i);
    seq.addOutput(stereo(samples), 0.0, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    const auto played = playOut(128, 5); // 640 frames
    for (int f = 0; f < 500; ++f)
        ASSERT_EQ(played[size_t(f)], 2 * f) << "frame " << f;
    for (int f = 500; f < 640; ++f)
        ASSERT_EQ(played[size_t(f)], 0) << "frame " << f;
}

TEST_F(Sequencer, RegionsStartAtTheirFrameWithSilenceBetween)
{
    // Frames of start, length and level; 640 is exactly the start of the sixth 128-frame window.
    struct Region {
        int start;
        int frames;
        int16_t level;
    };
    const Region regions[] = {{0, 100, 100}, {441, 100, 200}, {640, 300, 300}, {1500, 10, 400}};
    for (const auto& r : regions)
        seq.addOutput(constant(r.frames, r.level), r.start / R, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    ASSERT_EQ(seq.outputRegions().size(), 4u);
    timing.outputLatency = 0.035; // shifts the stream, not the timeline
    timing.inputLatency = 0.009;
    const auto played = playOut(128, 16);
    std::vector<int16_t> expected(played.size(), 0);
    for (const auto& r : regions)
        std::fill(expected.begin() + r.start, expected.begin() + r.start + r.frames, r.level);
    EXPECT_EQ(played, expected);
}

TEST_F(Sequencer, MarkerIsPostedWhenTheInputWindowReachesIt)
{
    timing.inputLatency = 0.01;
    timing.outputLatency = 0.02;
    MarkerRecorder listener;
    seq.addMarker(&listener, 5, 1.0, true);
    seq.addOutput(constant(88200, 1), 0.0, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    const unsigned long frames = 256;

    // The callback runs on its own thread; the marker arrives as an event on ours.
    std::thread audio([&] { warmUp(frames); });
    audio.join();
    int postedIn = -1;
    for (int k = 0; k < 400 && postedIn < 0; ++k) {
        std::thread step([&] { invoke(frames); });
        step.join();
        EXPECT_TRUE(listener.ids.empty()); // nothing is delivered synchronously
        QCoreApplication::sendPostedEvents();
        if (!listener.ids.empty())
            postedIn = k;
    }
    ASSERT_GE(postedIn, 0);
    const double inStart = postedIn * double(frames) / R - 0.03;
    const double inEnd = inStart + frames / R;
    EXPECT_LE(inStart, 1.0);
    EXPECT_GE(inEnd, 1.0);
    // The output sample at 1.00 s left about 0.03 s of stream time earlier.
    const double outStart = inStart + 0.03;
    EXPECT_NEAR(outStart - 1.0, 0.03, frames / R + 1e-9);
    ASSERT_EQ(listener.ids.size(), 1u);
    EXPECT_EQ(listener.ids[0], 5);
    EXPECT_DOUBLE_EQ(listener.positions[0], 1.0);
    EXPECT_EQ(listener.threads[0], QThread::currentThread());
}

// The host's capture and playback times tell the stream's round trip; the input stays where the
// frames counted put it, and a new run forgets the last stream's round trip.
TEST_F(Sequencer, HostTimesTellTheStreamsRoundTrip)
{
    timing.inputLatency = 0.01;
    timing.outputLatency = 0.02;
    audiotest::CollectingInput listener(8192);
    seq.addInput(&listener, 0.2, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    const unsigned long frames = 441; // 10 ms
    warmUp(frames);
    EXPECT_LT(seq.streamRoundTrip(), 0.0); // no times yet
    std::vector<int16_t> mic(frames, 1);
    for (int k = 0; k < 15; ++k) {
        // 250 ms of backlog until the host drops 200 ms of it.
        const double roundTrip = k < 5 ? 0.25 : 0.05;
        timing.callbackTime = 100.0 + k * 0.01;
        timing.outputDacTime = timing.callbackTime + 0.02;
        timing.inputAdcTime = timing.outputDacTime - roundTrip;
        ASSERT_EQ(invoke(frames, &mic), AudioSequencer::CallbackContinue);
        EXPECT_NEAR(seq.streamRoundTrip(), roundTrip, 1e-9) << k;
    }
    ASSERT_FALSE(listener.times.empty());
    EXPECT_NEAR(listener.times.front(), 0.0, 0.0101); // the frames counted place it
    for (size_t i = 1; i < listener.times.size(); ++i)
        ASSERT_GE(listener.times[i], listener.times[i - 1]);
    seq.clear();
    ASSERT_EQ(seq.prepare(), 0);
    EXPECT_LT(seq.streamRoundTrip(), 0.0);
}

TEST_F(Sequencer, InputRegionReceivesItsWindowOfCapturedFrames)
{
    timing.inputLatency = 0.01;
    timing.outputLatency = 0.02;
    audiotest::CollectingInput listener(8192);
    seq.addInput(&listener, 0.1, 0.5, true);
    ASSERT_EQ(seq.prepare(), 0);
    const unsigned long frames = 512;
    warmUp(frames);
    std::vector<int16_t> mic(frames);
    long captured = 0; // frames captured since the first processed invocation
    std::vector<double> windowStarts;
    for (int k = 0; k < 80; ++k) {
        for (auto& s : mic)
            s = int16_t(captured++ % 30000);
        windowStarts.push_back(k * double(frames) / R - 0.03);
        if (invoke(frames, &mic) != AudioSequencer::CallbackContinue)
            break;
    }
    ASSERT_EQ(listener.samples.size(), 4410u);
    // The first delivered frame is the one captured at timeline 0.5 s: 0.5 s plus both latencies.
    EXPECT_NEAR(listener.samples.front(), int(0.53 * R), 1);
    for (size_t i = 1; i < listener.samples.size(); ++i)
        ASSERT_EQ(listener.samples[i], listener.samples[i - 1] + 1) << "contiguous at " << i;
    // Every sample carries the start of its callback buffer's input window.
    for (size_t i = 0; i < listener.times.size(); ++i) {
        const double t = listener.times[i];
        const bool isWindowStart = std::any_of(windowStarts.begin(), windowStarts.end(),
                                               [t](double w) { return std::abs(w - t) < 1e-9; });
        ASSERT_TRUE(isWindowStart) << t;
    }
    EXPECT_LE(listener.times.front(), 0.5);
    EXPECT_GT(listener.times.front() + frames / R, 0.5);
}

TEST_F(Sequencer, TimelineEndsOnceAndASpentTimelineEndsAtOnce)
{
    seq.addOutput(constant(2205, 9), 0.0, true, true); // 0.05 s, ends at 0.15 s with the tail
    ASSERT_EQ(seq.prepare(), 0);
    warmUp(512);
    int processed = 0;
    int rc = AudioSequencer::CallbackContinue;
    while (rc == AudioSequencer::CallbackContinue && processed < 100) {
        rc = invoke(512);
        ++processed;
    }
    EXPECT_EQ(rc, AudioSequencer::CallbackComplete);
    EXPECT_EQ(processed, 13); // the first window ending after 0.15 s
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(seq.isPlaying());

    // Without a new prepare the next run is past the end from its first invocation.
    EXPECT_EQ(invoke(512), AudioSequencer::CallbackComplete);
    EXPECT_EQ(out, std::vector<int16_t>(512, 0));
    EXPECT_EQ(startedCount, 1);

    EXPECT_EQ(seq.process(nullptr, out.data(), 512, nullptr), AudioSequencer::CallbackComplete);
}

// Nothing of a normal run is logged from the callback, even with every channel at TRACE: the
// logger's mutex stays off the audio thread. The marker's line comes with its delivery.
TEST_F(Sequencer, CallbackLogsNothingOnItsNormalPath)
{
    MarkerRecorder listener;
    audiotest::CollectingInput input;
    seq.addOutput(constant(4410, 5), 0.0, true, true);
    seq.addInput(&input, 0.1, 0.0, true);
    seq.addMarker(&listener, 3, 0.05, true);
    ASSERT_EQ(seq.prepare(), 0);
    captureLog(LOG_TRACE_LEVEL);

    const unsigned long frames = 512; // longer than 5 ms, as hosts commonly call back
    const std::vector<int16_t> mic(frames, 1);
    int rc = AudioSequencer::CallbackContinue;
    for (int k = 0; k < 200 && rc == AudioSequencer::CallbackContinue; ++k) {
        timing.callbackTime = 10.0 + k * double(frames) / R; // on time, every time
        rc = invoke(frames, &mic);
    }
    EXPECT_EQ(rc, AudioSequencer::CallbackComplete);
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(input.samples.size(), 4410u);
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(listener.ids, std::vector<int>{3});
    EXPECT_EQ(lines.filter("notifying marker 3").size(), 1) << lines.join("\n").toStdString();
}

// A late invocation is told by the stream clock: it comes more than 5 ms after the audio of the
// previous one was due.
TEST_F(Sequencer, LateInvocationIsWarnedOnce)
{
    seq.addOutput(constant(44100, 5), 0.0, true, true);
    ASSERT_EQ(seq.prepare(), 0);
    captureLog(LOG_INFO_LEVEL);
    const unsigned long frames = 512;
    const double length = double(frames) / R;
    double clock = 1.0;
    for (int k = 0; k < 40; ++k) {
        clock += length + (k == 30 ? 0.05 : 0.004); // 4 ms late is within bounds, 50 ms is not
        timing.callbackTime = clock;
        ASSERT_EQ(invoke(frames), AudioSequencer::CallbackContinue);
    }
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].contains("time elapsed between invocations is unexpectedly high (0.0616"))
        << lines[0].toStdString();
}

TEST_F(Sequencer, OpenEndedInputKeepsDeliveringWithoutOutput)
{
    audiotest::CollectingInput listener(64 * 1024);
    seq.addInput(&listener, 31536000.0, 0.0, true);
    EXPECT_EQ(seq.inputRegions()[0]->getLength(), int64_t(31536000) * 44100);
    ASSERT_EQ(seq.prepare(), 0);
    // Without an output stream nothing is silenced; started comes with the 21st invocation.
    const std::vector<int16_t> mic(1024, 3);
    for (int k = 1; k <= 60; ++k) {
        ASSERT_EQ(seq.process(reinterpret_cast<const short*>(mic.data()), nullptr, 1024, &timing),
                  AudioSequencer::CallbackContinue);
        EXPECT_EQ(startedCount, k >= 21 ? 1 : 0) << k;
    }
    EXPECT_EQ(listener.samples.size(), size_t(60 * 1024));
    EXPECT_EQ(finishedCount, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
