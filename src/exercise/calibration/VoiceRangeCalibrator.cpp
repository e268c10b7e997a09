/*
 * Measures the lowest and highest note the learner can hold. VoiceRangeListener feeds each
 * captured sample to its own pitch detector and sums squares over fixed frames, emitting an RMS
 * level for each frame and a MIDI key for each detected note. The calibrator receives both through
 * queued connections, passes them to m_rule, and widens the range with each held note the rule
 * returns. start() opens the capture and enters the low step, next() moves to high, and finish()
 * either writes voice_range_low and voice_range_high or sets a fail reason and goes back to idle.
 */
#include "VoiceRangeCalibrator.h"

#include "CalibrationSettings.h"
#include "debug/Debugging.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "pitch/MicrophonePipeline.h"
#include "score/Transposition.h"

#include <algorithm>
#include <cmath>

TW_LOG_CHANNEL("tw-calibrator");

// ---- VoiceRangeListener ------------------------------------------------------------------------

VoiceRangeListener::VoiceRangeListener(PitchDetector* detector, QObject* parent)
    : QObject(parent), mp_detector(detector), m_capture(this)
{
}

VoiceRangeListener::~VoiceRangeListener()
{
    m_capture.stop();
}

bool VoiceRangeListener::start()
{
    logTrace("start");
    m_capture.stop();
    // The sample count and the level frame restart with each start(), so level times count from
    // here.
    m_samples = 0;
    m_sum = 0.0;
    m_count = 0;
    // The detector counts its time from here, as the level does.
    mp_detector->setListener(this);
    mp_detector->start();
    // The detector is started before the capture opens and stays wired even if opening fails; the
    // return value reports only the capture.
    return m_capture.start();
}

void VoiceRangeListener::stop()
{
    logTrace("stop");
    m_capture.stop();
}

void VoiceRangeListener::newSample(double, short sample)
{
    const double x = double(sample) / 32767.0;
    mp_detector->addSample(x);
    m_sum += x * x;
    ++m_samples;
    // After kLevelFrame samples the frame's RMS goes out, stamped with the time of its middle
    // sample, (m_samples - kLevelFrame / 2) / kSamplingRate, and the sums start again.
    if (++m_count == kLevelFrame) {
        const double rms = std::sqrt(m_sum / kLevelFrame);
        const double time = double(m_samples - kLevelFrame / 2) / PitchDetector::kSamplingRate;
        m_sum = 0.0;
        m_count = 0;
        emit level(time, rms);
    }
}

void VoiceRangeListener::newNote(PitchEvent* note)
{
    if (!note || note->note < 0 || note->note >= 12)
        return;
    // Only pitch classes 0 to 11 become MIDI keys; the event's own time goes along, so notes and
    // levels share one timeline.
    emit noteHeard(note->time, noteToMidi(*note));
}

// ---- VoiceRangeCalibrator ----------------------------------------------------------------------

VoiceRangeCalibrator::VoiceRangeCalibrator(QObject* parent) : QObject(parent)
{
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    // Uses the same kind of detector as the microphone source when that source has one, and the
    // tracker otherwise.
    const InputDetector kind = mic && mic->detector() ? microphoneInputDetector(*mic->detector()) : InputDetector::Tracker;
    mp_detector = createMicrophonePitchDetector(nullptr, kind);
    mp_listener = new VoiceRangeListener(mp_detector.get(), this);
    // level and noteHeard are emitted from the capture's and the detector's callbacks; queued
    // delivery runs the handlers on this object's thread, where m_rule and the range are kept.
    connect(mp_listener, &VoiceRangeListener::noteHeard, this, &VoiceRangeCalibrator::onNoteHeard, Qt::QueuedConnection);
    connect(mp_listener, &VoiceRangeListener::level, this, &VoiceRangeCalibrator::onLevel, Qt::QueuedConnection);
}

VoiceRangeCalibrator::~VoiceRangeCalibrator()
{
    mp_listener->stop();
    mp_detector->setListener(nullptr);
    mp_detector.reset(); // ends the worker before the listener goes
    delete mp_listener;
}

QString VoiceRangeCalibrator::lowName() const
{
    return music::midiKeyName(m_low);
}

QString VoiceRangeCalibrator::highName() const
{
    return music::midiKeyName(m_high);
}

void VoiceRangeCalibrator::setStep(const QString& step)
{
    if (step == m_step)
        return;
    m_step = step;
    logDebug("voice range step: %s", qPrintable(step));
    emit stepChanged();
    emit capturingChanged();
}

void VoiceRangeCalibrator::setHeardName(const QString& name)
{
    // The setters emit only on a real change, so the repeated clears from onLevel cost nothing.
    if (name == m_heardName)
        return;
    m_heardName = name;
    emit heardNameChanged();
}

void VoiceRangeCalibrator::setFailReason(const QString& reason)
{
    if (reason == m_failReason)
        return;
    m_failReason = reason;
    emit failReasonChanged();
}

void VoiceRangeCalibrator::start()
{
    logEntry();
    // Any earlier run stops first. m_low and m_high at 0 stand for no held note yet, and a
    // negative m_quietSince for no silence yet.
    mp_listener->stop();
    m_rule.reset();
    m_levelFrames = 0;
    emit capturingChanged();
    m_loudest = 0.0;
    m_notesHeard = 0;
    m_low = 0;
    m_high = 0;
    m_quietSince = -1.0;
    emit notesChanged();
    setHeardName(QString());
    setFailReason(QString());
    // The microphone's calibration holds for this detector too.
    if (MicNoteInputSource* mic = NoteInputManager::instance()->micSource()) {
        if (PitchDetector* d = mic->detector()) {
            mp_detector->setNoiseFloor(d->noiseFloor());
            mp_detector->setPeakAmplitude(d->peakAmplitude());
        }
    }
    // If the capture fails, the step goes back to idle with a reason; the detector's calibration
    // has already been copied by then.
    if (!mp_listener->start()) {
        setFailReason(tr("The microphone could not be opened. Check the input device above."));
        setStep(QStringLiteral("idle"));
        return;
    }
    setStep(QStringLiteral("low"));
}

void VoiceRangeCalibrator::next()
{
    logEntry();
    // Only low advances; in any other step next() does nothing. Both steps accept notes alike, so
    // the range is the lowest and highest held note of the whole run.
    if (m_step == QLatin1String("low"))
        setStep(QStringLiteral("high"));
}

bool VoiceRangeCalibrator::finish()
{
    logEntry();
    mp_listener->stop();
    setHeardName(QString());
    // m_low stays 0 only when no held note in range arrived; a span of fewer than kNarrowest keys
    // counts as a single note.
    if (m_low == 0) {
        setFailReason(tr("No steady note was heard. Sing each note on one pitch for at least half a second."));
    } else if (m_high - m_low < kNarrowest) {
        setFailReason(tr("Only one note was heard. Hold a low note, then a high note."));
    } else {
        logInfo("voice range measured: %s-%s", qPrintable(lowName()), qPrintable(highName()));
        calibrationsettings::write(QStringLiteral("voice_range_low"), m_low);
        calibrationsettings::write(QStringLiteral("voice_range_high"), m_high);
        setFailReason(QString());
        setStep(QStringLiteral("done"));
        return true;
    }
    logInfo("voice range not measured: %s (%d level frames, loudest %.4f, %d notes heard)", qPrintable(m_failReason),
            m_levelFrames, m_loudest, m_notesHeard);
    // On failure nothing is written, and the keys found so far stay in m_low and m_high.
    setStep(QStringLiteral("idle"));
    return false;
}

void VoiceRangeCalibrator::cancel()
{
    logEntry();
    mp_listener->stop();
    setHeardName(QString());
    setStep(QStringLiteral("idle"));
}

void VoiceRangeCalibrator::forget()
{
    logEntry();
    cancel();
    // cancel() returns to idle first; then both stored keys are set to 0.
    calibrationsettings::write(QStringLiteral("voice_range_low"), 0);
    calibrationsettings::write(QStringLiteral("voice_range_high"), 0);
}

void VoiceRangeCalibrator::onNoteHeard(double time, int midi)
{
    // Notes that arrive outside the low and high steps, including ones queued before a stop, are
    // ignored.
    if (m_step != QLatin1String("low") && m_step != QLatin1String("high"))
        return;
    logDebug("voice range: heard %s at %.3f", qPrintable(music::midiKeyName(midi)), time);
    ++m_notesHeard;
    setHeardName(music::midiKeyName(midi));
    // Keys outside kLowestKey to kHighestKey are still counted and shown as heard, but never reach
    // the rule, so they cannot set the range.
    if (midi < kLowestKey || midi > kHighestKey)
        return;
    m_rule.addNote(time, midi);
    takeHeldNotes();
}

void VoiceRangeCalibrator::onLevel(double time, double rms)
{
    if (m_step != QLatin1String("low") && m_step != QLatin1String("high"))
        return;
    m_rule.addLevel(time, rms);
    // capturingChanged fires on the first level frame of a run, when m_levelFrames goes from 0 to
    // 1.
    if (++m_levelFrames == 1)
        emit capturingChanged();
    m_loudest = std::max(m_loudest, rms);
    // The heard note goes out after a quarter second of silence.
    if (rms < HeldNoteRuleSettings().silentBelow) {
        // The first silent frame marks the start of the quiet, and any frame at or above the
        // threshold resets it. With silent frames at 2.00 s, 2.10 s and 2.30 s, the name clears at
        // 2.30 s, 0.30 s after the quiet began.
        if (m_quietSince < 0)
            m_quietSince = time;
        else if (time - m_quietSince > 0.25)
            setHeardName(QString());
    } else {
        m_quietSince = -1.0;
    }
    // Held notes are collected after each level frame as well as after each note.
    takeHeldNotes();
}

void VoiceRangeCalibrator::takeHeldNotes()
{
    bool changed = false;
    for (int key : m_rule.takeHeld()) {
        logDebug("voice range: held %s", qPrintable(music::midiKeyName(key)));
        // The first held key sets both ends, and later keys only widen them. Held keys 52 then 64
        // give a range of 52 to 64; a later 57 changes nothing, so notesChanged is not emitted.
        if (m_low == 0 || key < m_low) {
            m_low = key;
            changed = true;
        }
        if (key > m_high) {
            m_high = key;
            changed = true;
        }
    }
    if (changed)
        emit notesChanged();
}
