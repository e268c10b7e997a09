/*
 * Measures audio latency in two ways, each on a sequencer created for that run. In a round trip, a
 * probe is played and captured and then located with latencyprobe. In a tap-along, the user taps
 * to eight clicks timed on the steady clock. newSample, on the audio thread, stores the capture,
 * records the stream's round trip per block, and ties the timeline to the steady clock. The finish
 * methods judge the result, retry a few times when a stream died or glitched, and then either
 * store the result through calibrationsettings or fail with a reason. begin and end bracket every
 * run, so at most one runs at a time.
 */
#include "LatencyCalibrator.h"

#include "CalibrationSettings.h"
#include "LatencyProbe.h"
#include "audio/AudioBuffer.h"
#include "debug/Debugging.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

TW_LOG_CHANNEL("tw-calibrator");

namespace {

constexpr double kRate = latencyprobe::kSampleRate;
// Round trip: the probe starts this far into the timeline; the capture runs on for the longest
// round trip we look for.
constexpr double kProbeLead = 0.15;
// The capture runs this long past the probe's end, bounding the largest lag that can be found.
constexpr double kLongestRoundTrip = 0.6;
// Tap-along: eight clicks, the first after a lead-in, and time to answer the last one.
constexpr int kClicks = 8;
constexpr double kClickLead = 1.0;
constexpr double kClickInterval = 0.6;
constexpr double kAnswerTail = 0.8;
constexpr double kTapWindow = 0.3; // s either side of a click
// The fewest answered clicks that still give a result: 4 of the 8.
constexpr int kMinTaps = 4;

// A short woodblock-like click: 1.5 kHz with a fast decay, 25 ms, interleaved stereo.
std::vector<int16_t> clickSound()
{
    const int n = int(0.025 * kRate);
    std::vector<int16_t> out(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        const double t = i / kRate;
        // The envelope decays as e^(-180 t): by 25 ms it is e^-4.5, about 1% of its start. Both
        // channels get the same value.
        const double v = 0.6 * std::exp(-t * 180.0) * std::sin(2.0 * M_PI * 1500.0 * t);
        out[size_t(2 * i)] = out[size_t(2 * i + 1)] = int16_t(std::lround(v * 32767.0));
    }
    return out;
}

AudioBuffer* bufferOf(std::vector<int16_t> samples)
{
    auto* buffer = new AudioBuffer(2);
    buffer->getSamples() = std::move(samples);
    return buffer;
}

} // namespace

// Nanoseconds on the monotonic clock. Taps, click scheduling and the wall offset all use this
// clock, so their values compare directly.
qint64 LatencyCalibrator::steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LatencyCalibrator::LatencyCalibrator(QObject* parent) : QObject(parent)
{
    // A one-shot watchdog, armed for each run with the timeline length plus 10 s.
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        if (m_mode == Mode::Idle)
            return;
        // A stream that never delivered its input: start over a few times.
        if (m_wallOffsetNs.load() == INT64_MAX && ++m_attempts < kAttempts) {
            // The mode is saved first because end resets it to Idle.
            const Mode mode = m_mode;
            logWarn("the input never started; measuring again");
            end();
            if (mode == Mode::RoundTrip)
                startRoundTrip();
            else
                startTapAlongRun();
            return;
        }
        fail(QStringLiteral("The measurement did not finish. Check the sound devices and try again."));
    });
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        // Guards against a timeout arriving after cancel or a change of mode.
        if (m_mode != Mode::TapAlong || m_nextClick >= kClicks)
            return;
        // Clicks are numbered 0 to 7. Each next click is scheduled afresh from the steady clock,
        // so timer error does not build up from click to click.
        emit click(m_nextClick++);
        if (m_nextClick < kClicks)
            scheduleNextClick();
        else // the last click: its answer may come until the end of the timeline
            QTimer::singleShot(int(kAnswerTail * 1000), this, [this] {
                if (m_mode == Mode::TapAlong)
                    finishTapAlong();
            });
    });
}

LatencyCalibrator::~LatencyCalibrator()
{
    // Stops a run still in progress before the unique_ptr destroys the sequencer.
    if (mp_sequencer)
        mp_sequencer->stop();
}

// With the constants: 1.0, 1.6, …, 5.2 s on the timeline.
std::vector<double> LatencyCalibrator::clickTimes()
{
    std::vector<double> out;
    for (int i = 0; i < kClicks; ++i)
        out.push_back(kClickLead + i * kClickInterval);
    return out;
}

// Each tap is matched to the nearest click within kTapWindow, and with <= a tie goes to the later
// click. Only the first tap matched to a click counts; taps outside every window are dropped.
// Example: a tap at 1.72 s for the click at 1.6 s gives +120 ms.
std::vector<double> LatencyCalibrator::tapOffsets(const std::vector<double>& tapTimes, const std::vector<double>& clicks)
{
    std::vector<bool> answered(clicks.size(), false);
    std::vector<double> out;
    for (double t : tapTimes) {
        size_t nearest = clicks.size();
        double distance = kTapWindow;
        for (size_t i = 0; i < clicks.size(); ++i) {
            if (std::abs(t - clicks[i]) <= distance) {
                distance = std::abs(t - clicks[i]);
                nearest = i;
            }
        }
        if (nearest == clicks.size() || answered[nearest])
            continue;
        answered[nearest] = true;
        out.push_back((t - clicks[nearest]) * 1000.0);
    }
    return out;
}

bool LatencyCalibrator::begin(Mode mode)
{
    // Both kinds of measurement start through here, so only one can run at a time.
    if (m_mode != Mode::Idle) {
        logWarn("a measurement is running already");
        return false;
    }
    m_mode = mode;
    m_failReason = QString();
    emit failReasonChanged();
    emit measuringChanged();
    m_capturedCount.store(0);
    // INT64_MAX means the timeline is not yet placed on the steady clock. newSample lowers it, and
    // tap and scheduleNextClick wait for it.
    m_wallOffsetNs.store(INT64_MAX);
    m_bufferTime = -1.0;
    m_bufferStart = 0;
    m_lastBufferLength = 0;
    m_sampleIndex = 0;
    // A new sequencer for every run; assigning it destroys the previous one together with its
    // regions and connections.
    mp_sequencer = std::make_unique<AudioSequencer>(44100, 2);
    // Queued, so onSequencerFinished runs from this object's event loop.
    connect(mp_sequencer.get(), &AudioSequencer::finished, this, &LatencyCalibrator::onSequencerFinished,
            Qt::QueuedConnection);
    m_elapsed.start();
    return true;
}

void LatencyCalibrator::measureRoundTrip()
{
    logEntry();
    // The public entry resets the retry count; retries call startRoundTrip directly and so keep
    // the count.
    m_attempts = 0;
    startRoundTrip();
}

void LatencyCalibrator::startRoundTrip()
{
    if (!begin(Mode::RoundTrip))
        return;
    // Timeline: the lead, then the probe, then room for the longest round trip looked for.
    const double length = kProbeLead + double(latencyprobe::probe().size()) / kRate + kLongestRoundTrip;
    // One slot per captured sample, plus one; newSample drops samples beyond the last slot.
    m_captured.assign(size_t(length * kRate) + 1, 0);
    // One round-trip reading per kRoundTripBlock captured samples; -1 marks a block without a
    // reading.
    m_roundTrips.assign(m_captured.size() / kRoundTripBlock + 1, -1.0f);
    mp_sequencer->addInput(this, length, 0.0, true);
    mp_sequencer->addOutput(bufferOf(latencyprobe::stereoProbe()), kProbeLead, true, true);
    // The timeline length in ms plus 10 s of slack before the watchdog acts.
    m_watchdog.start(int(length * 1000) + 10000);
    // When the devices cannot be opened, fail ends the run at once and stops the watchdog.
    if (mp_sequencer->prepare() != AudioSequencer::ResultOk || mp_sequencer->play() != AudioSequencer::ResultOk)
        fail(QStringLiteral("The sound devices could not be opened."));
}

void LatencyCalibrator::startTapAlong()
{
    logEntry();
    m_attempts = 0;
    startTapAlongRun();
}

void LatencyCalibrator::startTapAlongRun()
{
    if (!begin(Mode::TapAlong))
        return;
    // Emptying the round-trip buffers means newSample records only the clock mapping for this run.
    m_captured.clear();
    m_roundTrips.clear();
    m_tapTimes.clear();
    m_tapOffsets.clear();
    emit tapCountChanged();
    m_nextClick = 0;
    const std::vector<double> clicks = clickTimes();
    const double length = clicks.back() + kAnswerTail;
    mp_sequencer->addInput(this, length, 0.0, true);
    for (double at : clicks)
        mp_sequencer->addOutput(bufferOf(clickSound()), at, true, true);
    // Clicks are scheduled on the steady clock once the stream has started; scheduleNextClick
    // keeps polling until the offset is known.
    connect(mp_sequencer.get(), &AudioSequencer::started, this, &LatencyCalibrator::scheduleNextClick,
            Qt::QueuedConnection);
    m_watchdog.start(int(length * 1000) + 10000);
    if (mp_sequencer->prepare() != AudioSequencer::ResultOk || mp_sequencer->play() != AudioSequencer::ResultOk)
        fail(QStringLiteral("The sound devices could not be opened."));
}

void LatencyCalibrator::scheduleNextClick()
{
    // Until the first captured buffer fixes the offset, this retries every 5 ms. Once all clicks
    // have been scheduled or the mode has changed, it stops.
    if (m_mode != Mode::TapAlong || m_nextClick >= kClicks || m_wallOffsetNs.load() == INT64_MAX) {
        if (m_mode == Mode::TapAlong && m_nextClick < kClicks)
            QTimer::singleShot(5, this, &LatencyCalibrator::scheduleNextClick); // not capturing yet
        return;
    }
    const int64_t due = wallOf(clickTimes()[size_t(m_nextClick)]);
    // Rounds to the nearest ms (500000 ns is half a millisecond); a click that is already due
    // starts the timer at 0.
    const int64_t waitMs = std::max<int64_t>(0, (due - steadyNowNs() + 500000) / 1000000);
    m_clickTimer.start(int(waitMs));
}

void LatencyCalibrator::tap()
{
    if (m_mode != Mode::TapAlong || m_wallOffsetNs.load() == INT64_MAX)
        return;
    // The tap's time on the sequencer's timeline: steady-clock now minus the steady-clock time of
    // timeline zero.
    const double t = double(steadyNowNs() - m_wallOffsetNs.load()) / 1e9;
    m_tapTimes.push_back(t);
    const size_t before = m_tapOffsets.size();
    // The offsets are recomputed over all taps, so a change in their count means this tap answered
    // a click that had no answer yet.
    m_tapOffsets = tapOffsets(m_tapTimes, clickTimes());
    logDebug("tap at %.3f s", t);
    if (m_tapOffsets.size() != before)
        emit tapCountChanged();
}

void LatencyCalibrator::cancel()
{
    logEntry();
    if (m_mode != Mode::Idle)
        end();
}

void LatencyCalibrator::newSample(double time, short sample)
{
    if (time != m_bufferTime) {
        // A new callback buffer: by now everything up to its end has been captured. Buffers keep
        // their length, so the previous one's stands in for it; the earliest such moment bounds
        // the timeline's place on the steady clock best.
        if (m_bufferTime >= 0.0)
            m_lastBufferLength = m_sampleIndex - m_bufferStart;
        m_bufferTime = time;
        m_bufferStart = m_sampleIndex;
        if (m_lastBufferLength > 0) {
            // Example with kRate 44100: a buffer starting at sample 4410, after buffers of 441
            // samples, means 4851 samples (0.11 s) have been captured, so the offset is now minus
            // 110 ms.
            const double capturedUpTo = double(m_bufferStart + m_lastBufferLength) / kRate;
            const int64_t offset = steadyNowNs() - int64_t(capturedUpTo * 1e9);
            // Only the smallest offset is kept, because a callback that runs late can only make
            // the offset larger.
            if (offset < m_wallOffsetNs.load(std::memory_order_relaxed))
                m_wallOffsetNs.store(offset, std::memory_order_relaxed);
        }
    }
    ++m_sampleIndex;
    const size_t i = m_capturedCount.load(std::memory_order_relaxed);
    // Readings are taken only at the start of a block and within the allocated range; tap-along
    // runs have an empty m_roundTrips.
    if (i % kRoundTripBlock == 0 && i / kRoundTripBlock < m_roundTrips.size() && mp_sequencer)
        m_roundTrips[i / kRoundTripBlock] = float(mp_sequencer->streamRoundTrip());
    if (i < m_captured.size()) {
        m_captured[i] = sample;
        // The release pairs with the acquire in finishRoundTrip, so every sample counted is
        // visible there.
        m_capturedCount.store(i + 1, std::memory_order_release);
    }
}

void LatencyCalibrator::onSequencerFinished()
{
    if (m_mode == Mode::RoundTrip)
        finishRoundTrip();
    else if (m_mode == Mode::TapAlong && m_nextClick >= kClicks)
        finishTapAlong();
}

double LatencyCalibrator::roundTripAround(long capturedIndex) const
{
    // The median of the stream's round trips recorded within 0.1 s of the index; none when they
    // spread by more than 10 ms (the host was dropping its backlog of input meanwhile).
    const long reach = long(0.1 * kRate) / long(kRoundTripBlock);
    const long centre = capturedIndex / long(kRoundTripBlock);
    std::vector<float> values;
    for (long b = std::max(0L, centre - reach); b <= centre + reach && b < long(m_roundTrips.size()); ++b)
        if (m_roundTrips[size_t(b)] >= 0.0f)
            values.push_back(m_roundTrips[size_t(b)]);
    if (values.empty())
        return -1.0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    if (*hi - *lo > 0.01f)
        return -1.0;
    // For an even count, nth_element picks the upper of the two middle values.
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return double(values[values.size() / 2]);
}

void LatencyCalibrator::finishRoundTrip()
{
    const size_t count = m_capturedCount.load(std::memory_order_acquire);
    // Accepts a capture that falls short of its buffer by up to 2%; for example, 50000 slots need
    // at least 49000 samples.
    if (count < m_captured.size() - m_captured.size() / 50) {
        // The stream gave up before the end of its timeline (the host API failed to start or
        // lost the device): start over a few times before calling it a failure.
        logWarn("the capture ended after %zu of %zu samples", count, m_captured.size());
        if (++m_attempts < kAttempts) {
            end();
            startRoundTrip();
            return;
        }
        fail(QStringLiteral("The input stopped before the measurement ended. Check the sound devices and try again."));
        return;
    }
    const double reported = mp_sequencer ? mp_sequencer->getReportedLatency() : 0.0;
    std::vector<int16_t> captured(m_captured.begin(), m_captured.begin() + long(count));
    // Where the probe sits on the output timeline, in samples.
    const int expectedAt = int(std::lround(kProbeLead * kRate));
    latencyprobe::Match m = latencyprobe::find(captured, latencyprobe::probe(), expectedAt, -expectedAt,
                                               int(kLongestRoundTrip * kRate));
    latencyprobe::checkBursts(captured, latencyprobe::probe(), expectedAt, m);
    // The timeline placed the probe's return late by the stream's own round trip beyond the
    // reported latencies, which the next stream will not share: it comes off, so that what is
    // stored is the way through the room (and the reported latencies).
    const double streamRoundTrip = roundTripAround(expectedAt + m.lag);
    // Without a reading, nothing is taken off.
    double excess = streamRoundTrip >= 0.0 ? streamRoundTrip - reported : 0.0;
    // Example: a lag of 0.01 s, reported 0.02 s and excess 0.05 s give -0.02 s, so the excess is
    // dropped and 0.03 s stands.
    if (double(m.lag) / kRate + reported - excess < 0.0) {
        // The host's times are not always to be trusted (a sound server's virtual devices report
        // what they render ahead): the timeline's own figure stands.
        logWarn("the stream's round trip (%.1f ms) does not fit the measured lag; not allowed for",
                streamRoundTrip * 1000.0);
        excess = 0.0;
    }
    const double roundTrip = double(m.lag) / kRate + reported - excess;
    logInfo("round trip: lag %d samples, reported latency %.1f ms, stream round trip %.1f ms, round trip %.1f ms, "
            "confidence %.2f (runner-up %.2f, level %.4f, %d of %d bursts agree), %lld ms",
            m.lag, reported * 1000.0, streamRoundTrip * 1000.0, roundTrip * 1000.0, m.confidence, m.runnerUp, m.level,
            m.burstsAgreeing, m.bursts, static_cast<long long>(m_elapsed.elapsed()));
    // Checked before confidence, so a silent return gets the message about muting and placement.
    if (m.level < 0.001) {
        fail(QStringLiteral("No sound came back. Check that the output is not muted and that the microphone "
                            "can hear the speaker."));
        return;
    }
    // One disagreeing burst is tolerated: 5 bursts need at least 4 that agree.
    const bool glitched = m.bursts > 0 && m.burstsAgreeing < m.bursts - 1;
    // Only a confident match that glitched is retried, and only then does the attempt count go up;
    // a weak match fails straight away.
    if (glitched && m.confidence >= kMinConfidence && ++m_attempts < kAttempts) {
        // A dropout in the capture moved part of the probe: measure again.
        logWarn("only %d of %d bursts agree; measuring again", m.burstsAgreeing, m.bursts);
        end();
        startRoundTrip();
        return;
    }
    // Also fails when the runner-up scores more than 80% of the best match, which makes the peak
    // ambiguous, and when a glitched match has used up its retries.
    if (m.confidence < kMinConfidence || m.runnerUp > 0.8 * m.confidence || glitched) {
        fail(QStringLiteral("The test clicks did not come back clearly (confidence %1). Turn the volume up, "
                            "keep the room quiet and try again.")
                 .arg(m.confidence, 0, 'f', 2));
        return;
    }
    if (roundTrip < 0.0) {
        fail(QStringLiteral("The measured delay makes no sense (%1 ms). Try again.").arg(roundTrip * 1000.0, 0, 'f', 1));
        return;
    }
    // The results are set before end, so receivers of the measuringChanged emitted there already
    // see them. The write happens either way and, without a writer, only logs.
    m_roundTripMs = roundTrip * 1000.0;
    m_confidence = m.confidence;
    end();
    emit roundTripChanged();
    calibrationsettings::write(QStringLiteral("input_latency_ms"), m_roundTripMs);
    emit roundTripMeasured(m_roundTripMs, m_confidence);
}

void LatencyCalibrator::finishTapAlong()
{
    const std::vector<double> offsets = m_tapOffsets;
    if (int(offsets.size()) < kMinTaps) {
        fail(QStringLiteral("Tap along with at least %1 of the %2 clicks, then try again.").arg(kMinTaps).arg(kClicks));
        return;
    }
    // The median keeps one early or late tap from skewing the figure; offsets are in ms and
    // positive when the tap comes after the click.
    m_tapLatencyMs = latencyprobe::median(offsets);
    logInfo("tap latency: %.1f ms from %d taps", m_tapLatencyMs, int(offsets.size()));
    end();
    emit tapLatencyChanged();
    calibrationsettings::write(QStringLiteral("tap_latency_ms"), m_tapLatencyMs);
    emit tapLatencyMeasured(m_tapLatencyMs);
}

void LatencyCalibrator::fail(const QString& reason)
{
    logWarn("latency measurement failed: %s", qPrintable(reason));
    // end runs first, so the calibrator is idle when failed is emitted and a receiver can start a
    // new run.
    end();
    m_failReason = reason;
    emit failReasonChanged();
    emit failed(reason);
}

void LatencyCalibrator::end()
{
    m_watchdog.stop();
    m_clickTimer.stop();
    if (mp_sequencer) {
        // Disconnecting before stop keeps any finished signal from that stop from reaching
        // onSequencerFinished.
        mp_sequencer->disconnect(this);
        mp_sequencer->stop();
    }
    m_mode = Mode::Idle;
    emit measuringChanged();
}
