// A running input level for the microphone check: every 250 captured samples it reports the sum
// of |s| / 32767 over the 249 samples since its last report, divided by 250.
#pragma once

#include "InputCapture.h"

#include <QObject>
#include <cstdint>

class InputLevelMeter : public QObject, public AudioSequencerInputListener {
    Q_OBJECT
public:
    explicit InputLevelMeter(QObject* parent = nullptr);
    ~InputLevelMeter() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    bool isRunning() const { return m_capture.isRunning(); }

    // --- audio thread (or a test feeding samples) ---
    void newSample(double time, short sample) override;

    static constexpr unsigned kReportEvery = 250;

signals:
    // Emitted on the audio thread; receivers in other threads get it queued.
    void newInputLevel(double level);

private:
    InputCapture m_capture;
    // Each meter counts for itself: meters on several streams never share a running sum.
    uint64_t m_count = 0;
    double m_accumulator = 0.0;
};
