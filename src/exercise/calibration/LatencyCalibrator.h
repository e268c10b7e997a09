// Measures what the audio path adds to the timing of an answer, so that answers given in time
// are graded in time:
//  - the round trip: a probe of noise bursts is played while the input captures; where it comes
//    back gives the output-to-microphone latency (stored as `input_latency_ms`);
//  - the tap-along: the learner taps along with eight clicks; the median offset of the taps is
//    stored as `tap_latency_ms`.
#pragma once

#include "audio/AudioSequencer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class LatencyCalibrator : public QObject, public AudioSequencerInputListener {
    Q_OBJECT
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuringChanged)
    Q_PROPERTY(double roundTripMs READ roundTripMs NOTIFY roundTripChanged)
    Q_PROPERTY(double confidence READ confidence NOTIFY roundTripChanged)
    Q_PROPERTY(double tapLatencyMs READ tapLatencyMs NOTIFY tapLatencyChanged)
    Q_PROPERTY(int tapCount READ tapCount NOTIFY tapCountChanged)
    Q_PROPERTY(QString failReason READ failReason NOTIFY failReasonChanged)
public:
    explicit LatencyCalibrator(QObject* parent = nullptr);
    ~LatencyCalibrator() override;

    bool measuring() const { return m_mode != Mode::Idle; }
    double roundTripMs() const { return m_roundTripMs; }
    double confidence() const { return m_confidence; }
    double tapLatencyMs() const { return m_tapLatencyMs; }
    int tapCount() const { return int(m_tapOffsets.size()); }
    QString failReason() const { return m_failReason; }

    // Plays the probe and captures it back; ends in roundTripMeasured or failed.
    Q_INVOKABLE void measureRoundTrip();
    // Plays eight clicks; the learner answers each with tap(). Ends in tapLatencyMeasured or failed.
    Q_INVOKABLE void startTapAlong();
    Q_INVOKABLE void tap();
    // Ends a measurement without a result.
    Q_INVOKABLE void cancel();

    // The capture of the last round trip (tests and diagnostics).
    const std::vector<int16_t>& capture() const { return m_captured; }

    // Timeline of the tap-along (s): the clicks.
    static std::vector<double> clickTimes();
    // While a tap-along runs: the steady-clock time (ns) at which click `index` sounds, which is
    // when click(index) is due.
    qint64 clickDueNs(int index) const { return wallOf(clickTimes().at(size_t(index))); }
    // The steady clock of the taps (ns).
    static qint64 steadyNowNs();
    // Offsets (ms) of taps against the nearest click within 300 ms, one per click (the first);
    // taps at `tapTimes` (s, timeline).
    static std::vector<double> tapOffsets(const std::vector<double>& tapTimes, const std::vector<double>& clicks);

    // --- audio thread ---
    void newSample(double time, short sample) override;

    // A confidence below this is a failed measurement.
    static constexpr double kMinConfidence = 0.5;

signals:
    void measuringChanged();
    void roundTripChanged();
    void tapLatencyChanged();
    void tapCountChanged();
    void failReasonChanged();
    void roundTripMeasured(double ms, double confidence);
    void tapLatencyMeasured(double ms);
    void failed(QString reason);
    // The moment click `index` of the tap-along sounds.
    void click(int index);

private:
    enum class Mode { Idle,
                      RoundTrip,
                      TapAlong };

    bool begin(Mode mode);
    void startRoundTrip();
    void startTapAlongRun();
    void onSequencerFinished();
    void finishRoundTrip();
    // The stream's round trip recorded nearest the captured sample `capturedIndex`; negative: none.
    double roundTripAround(long capturedIndex) const;
    void finishTapAlong();
    void fail(const QString& reason);
    void end();
    void scheduleNextClick();
    // Steady-clock nanoseconds at which timeline time `t` is captured; valid once capturing.
    int64_t wallOf(double t) const { return m_wallOffsetNs.load() + int64_t(t * 1e9); }

    std::unique_ptr<AudioSequencer> mp_sequencer;
    Mode m_mode = Mode::Idle;
    QElapsedTimer m_elapsed;
    QTimer m_watchdog;
    QTimer m_clickTimer;
    int m_nextClick = 0;
    int m_attempts = 0;
    static constexpr int kAttempts = 3;

    double m_roundTripMs = 0.0;
    double m_confidence = 0.0;
    double m_tapLatencyMs = 0.0;
    QString m_failReason;
    std::vector<double> m_tapTimes;   // timeline (s)
    std::vector<double> m_tapOffsets; // ms, as matched so far

    // Audio thread: the capture and the mapping from timeline to steady clock.
    std::vector<int16_t> m_captured;
    std::atomic<size_t> m_capturedCount{0};
    // The stream's round trip (s) every kRoundTripBlock captured samples; negative: unknown.
    static constexpr size_t kRoundTripBlock = 256;
    std::vector<float> m_roundTrips;
    std::atomic<int64_t> m_wallOffsetNs{INT64_MAX};
    double m_bufferTime = -1.0;
    size_t m_bufferStart = 0;
    size_t m_lastBufferLength = 0;
    size_t m_sampleIndex = 0;
};
