/*
 * Connects two microphone listeners to the calibration page. PitchCalibrationListener keeps the
 * largest absolute sample since its start; calibrate() reads that maximum, turns it into a peak
 * amplitude and writes it, with the calibrated flag, to the calibration settings. calibrate() uses
 * whatever maximum has been reached, so it only means something after startCapture().
 * PitchTesterListener passes each sample, scaled to [-1, 1], to the calibrator's detector and
 * turns the detector's notes into noteEvent, which the calibrator re-emits as testNote.
 */
#include "PitchCalibrator.h"

#include "CalibrationSettings.h"
#include "debug/Debugging.h"
#include "pitch/PitchEvent.h"

#include <algorithm>
#include <cstdlib>

TW_LOG_CHANNEL("tw-calibrator");

// ---- PitchCalibrationListener ------------------------------------------------------------------

PitchCalibrationListener::PitchCalibrationListener(QObject* parent) : QObject(parent), m_capture(this) {}

PitchCalibrationListener::~PitchCalibrationListener()
{
    m_capture.stop();
}

void PitchCalibrationListener::start()
{
    logTrace("start");
    // Ends any running capture before the maximum is cleared, so a restart measures only the new
    // run.
    m_capture.stop();
    resetMaximum();
    (void)m_capture.start();
}

void PitchCalibrationListener::stop()
{
    logTrace("stop");
    m_capture.stop();
}

void PitchCalibrationListener::newSample(double, short sample)
{
    // Taken as int, so -32768 gives 32768. Only rises are stored, and the value goes back to 0 on
    // each start().
    const int magnitude = std::abs(int(sample));
    if (magnitude > m_maximum.load(std::memory_order_relaxed)) {
        logTrace("new max: %d\n", magnitude);
        m_maximum.store(magnitude, std::memory_order_relaxed);
    }
}

// ---- PitchTesterListener -----------------------------------------------------------------------

PitchTesterListener::PitchTesterListener(QObject* parent) : QObject(parent), m_capture(this) {}

PitchTesterListener::~PitchTesterListener()
{
    m_capture.stop();
}

void PitchTesterListener::start()
{
    logTrace("start");
    m_capture.stop();
    (void)m_capture.start();
}

void PitchTesterListener::stop()
{
    logTrace("stop");
    m_capture.stop();
}

void PitchTesterListener::newSample(double, short sample)
{
    TW_ASSERT(mp_detector);
    // Without a detector the sample is dropped; dividing by 32767 maps the largest positive sample
    // to 1.0.
    if (mp_detector)
        mp_detector->addSample(double(sample) / 32767.0);
}

void PitchTesterListener::newNote(PitchEvent* note)
{
    // Only note indices 0 to 11 are named; null events and other indices are dropped.
    if (!note || note->note < 0 || note->note >= 12)
        return;
    emit noteEvent(QString::fromLatin1(noteName(note->note)), note->octave);
}

// ---- PitchCalibrator ---------------------------------------------------------------------------

PitchCalibrator::PitchCalibrator(QObject* parent) : PitchCalibrator(nullptr, parent) {}

PitchCalibrator::PitchCalibrator(std::unique_ptr<PitchDetector> detector, QObject* parent)
    : QObject(parent),
      mp_detector(std::move(detector)),
      mp_calibrationListener(new PitchCalibrationListener(this)),
      mp_testerListener(new PitchTesterListener(this))
{
    // noteEvent is emitted on the detector's worker thread, so this default connection queues it
    // to this object's thread.
    connect(mp_testerListener, &PitchTesterListener::noteEvent, this, &PitchCalibrator::onNoteEvent);
}

PitchCalibrator::~PitchCalibrator()
{
    // Capture stops first, then the detector drops its listener and is destroyed, and only then
    // are the listeners deleted, so none is deleted while the detector still refers to it.
    mp_calibrationListener->stop();
    mp_testerListener->stop();
    if (mp_detector)
        mp_detector->setListener(nullptr);
    // The listeners (children) go with their sequencers after the detector's worker has ended.
    mp_detector.reset();
    delete mp_calibrationListener;
    delete mp_testerListener;
}

void PitchCalibrator::setCalibrated(bool value)
{
    m_calibrated = value;
    emit calibratedChanged();
}

double PitchCalibrator::derivedPeakAmplitude(double peak)
{
    // Examples: 0.005 gives 1.0, 0.3 gives 0.6, 0.6 gives 0.9, and 0.8 gives 1.2, capped to 1.0.
    if (peak < 0.01)
        return 1.0;
    if (peak < 0.5)
        return peak * 2.0;
    return std::min(1.0, peak * 1.5);
}

void PitchCalibrator::startCapture()
{
    logEntry();
    mp_calibrationListener->start();
    // A new capture clears the previous result, progress and reason, emitting each change.
    m_calibrated = false;
    emit calibratedChanged();
    m_progress = 0;
    emit progressChanged();
    m_failReason = QString();
    emit failReasonChanged();
}

void PitchCalibrator::stopCapture()
{
    logEntry();
    mp_calibrationListener->stop();
}

void PitchCalibrator::calibrate()
{
    logEntry();
    // Dividing by 32768 makes a full-scale sample read 1.0; the 0.01 threshold is about 328
    // counts.
    const double peak = double(mp_calibrationListener->maximum()) / 32768.0;
    if (peak > 0.01) {
        m_calibrated = true;
        emit calibratedChanged();
    } else {
        m_failReason = QStringLiteral("Could not detect your input.  Is the microphone working?");
        emit failReasonChanged();
    }
    // Progress reaches 100 and the settings are written whether or not input was heard. A silent
    // run stores calibrated false with peak amplitude 1.0, and the noise floor is written as 0
    // every time.
    m_progress = 100;
    emit progressChanged();

    const double derived = derivedPeakAmplitude(peak);
    calibrationsettings::write(QStringLiteral("input_mic_noise_floor"), 0.0);
    calibrationsettings::write(QStringLiteral("input_mic_peak_amplitude"), derived);
    calibrationsettings::write(QStringLiteral("input_mic_calibrated"), m_calibrated);
}

void PitchCalibrator::abortCalibration()
{
    logEntry();
}

void PitchCalibrator::startTest()
{
    logEntry();
    if (!mp_detector) {
        logWarn("this calibrator has no pitch detector: the pitch test reports nothing");
        return;
    }
    // The detector and the tester are wired to each other before the detector and the capture
    // start, so the first samples and notes have somewhere to go.
    mp_testerListener->setDetector(mp_detector.get());
    mp_detector->setListener(mp_testerListener);
    mp_detector->start();
    mp_testerListener->start();
}

void PitchCalibrator::stopTest()
{
    logEntry();
    // Only the capture stops; the detector stays started and keeps the tester as its listener.
    mp_testerListener->stop();
}

void PitchCalibrator::onNoteEvent(QString note, int octave)
{
    logTrace("onNoteEvent %s%02d", qPrintable(note), octave);
    emit testNote(note, octave);
}
