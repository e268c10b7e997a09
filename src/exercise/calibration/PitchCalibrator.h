// The microphone calibration of the settings page: the loudest sample while the learner sings or
// claps becomes the microphone's peak amplitude, and a pitch test reports every note the
// detector hears.
#pragma once

#include "InputCapture.h"
#include "pitch/PitchDetector.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

// Keeps the largest absolute sample since its last start.
class PitchCalibrationListener : public QObject, public AudioSequencerInputListener {
    Q_OBJECT
public:
    explicit PitchCalibrationListener(QObject* parent = nullptr);
    ~PitchCalibrationListener() override;

    void start();
    void stop();
    int maximum() const { return m_maximum.load(std::memory_order_relaxed); }
    // Starts a capture over (tests feed samples without one).
    void resetMaximum() { m_maximum.store(0, std::memory_order_relaxed); }

    void newSample(double time, short sample) override;

signals:
    void noteEvent(QString noteName, int octave); // declared for pages; never emitted

private:
    InputCapture m_capture;
    // Written on the audio thread, read by calibrate() on the user-interface thread.
    std::atomic<int> m_maximum{0};
};

// Feeds the captured samples to the calibrator's detector and reports every note it hears.
class PitchTesterListener : public QObject, public AudioSequencerInputListener, public PitchListener {
    Q_OBJECT
public:
    explicit PitchTesterListener(QObject* parent = nullptr);
    ~PitchTesterListener() override;

    void setDetector(PitchDetector* detector) { mp_detector = detector; }
    PitchDetector* detector() const { return mp_detector; }
    void start();
    void stop();

    // --- audio thread ---
    void newSample(double time, short sample) override;
    // --- detector's worker thread ---
    void newNote(PitchEvent* note) override;

signals:
    void noteEvent(QString noteName, int octave);

private:
    InputCapture m_capture;
    PitchDetector* mp_detector = nullptr;
};

class PitchCalibrator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString gmnCode READ gmnCode CONSTANT)
    Q_PROPERTY(bool calibrated READ calibrated WRITE setCalibrated NOTIFY calibratedChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString failReason READ failReason NOTIFY failReasonChanged)
public:
    // A calibrator of a page: without a detector, so its pitch test reports nothing.
    explicit PitchCalibrator(QObject* parent = nullptr);
    // The calibrator takes the detector of its pitch test.
    explicit PitchCalibrator(std::unique_ptr<PitchDetector> detector, QObject* parent = nullptr);
    ~PitchCalibrator() override;

    QString gmnCode() const { return QStringLiteral("[]"); }
    bool calibrated() const { return m_calibrated; }
    void setCalibrated(bool value);
    int progress() const { return m_progress; }
    QString failReason() const { return m_failReason; }

    PitchDetector* detector() const { return mp_detector.get(); }
    PitchCalibrationListener* calibrationListener() const { return mp_calibrationListener; }
    PitchTesterListener* testerListener() const { return mp_testerListener; }

    // The peak amplitude stored for a loudest sample of `peak` (0 to 1): 1.0 below 0.01 (nothing
    // heard), twice the peak below 0.5, else 1.5 times the peak, at most 1.0.
    static double derivedPeakAmplitude(double peak);

    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();
    Q_INVOKABLE void calibrate();
    Q_INVOKABLE void abortCalibration();
    Q_INVOKABLE void startTest();
    Q_INVOKABLE void stopTest();

public slots:
    void onNoteEvent(QString note, int octave);

signals:
    void calibratedChanged();
    void progressChanged();
    void failReasonChanged();
    void testNote(QString note, int octave);

private:
    std::unique_ptr<PitchDetector> mp_detector;
    PitchCalibrationListener* mp_calibrationListener;
    PitchTesterListener* mp_testerListener;
    bool m_calibrated = false;
    int m_progress = 0;
    QString m_failReason;
};
