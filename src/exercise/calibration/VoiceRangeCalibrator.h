// The voice range step of the microphone page: the learner holds a low note, then a high note
// (or glides slowly from one to the other); the lowest and the highest note held for half a
// second become the settings voice_range_low and voice_range_high (MIDI keys), into which the
// sung questions are then moved.
#pragma once

#include "HeldNoteRule.h"
#include "InputCapture.h"
#include "pitch/PitchDetector.h"

#include <QObject>
#include <QString>
#include <memory>

// Feeds the captured samples to the step's detector and reports, on the user-interface thread,
// the notes the detector hears and the input level every 10 ms.
class VoiceRangeListener : public QObject, public AudioSequencerInputListener, public PitchListener {
    Q_OBJECT
public:
    explicit VoiceRangeListener(PitchDetector* detector, QObject* parent = nullptr);
    ~VoiceRangeListener() override;

    bool start();
    void stop();

    // --- audio thread ---
    void newSample(double time, short sample) override;
    // --- detector's worker thread ---
    void newNote(PitchEvent* note) override;

    static constexpr int kLevelFrame = 441; // samples per level report

signals:
    void noteHeard(double time, int midi);
    void level(double time, double rms);

private:
    PitchDetector* mp_detector;
    InputCapture m_capture;
    // Audio thread only.
    long long m_samples = 0;
    double m_sum = 0.0;
    int m_count = 0;
};

class VoiceRangeCalibrator : public QObject {
    Q_OBJECT
    // "idle", "low" (hold a low note), "high" (hold a high note), "done".
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    // The lowest and highest held notes of this measurement (MIDI keys, 0 = none yet) and their
    // names ("E2").
    Q_PROPERTY(int lowNote READ lowNote NOTIFY notesChanged)
    Q_PROPERTY(int highNote READ highNote NOTIFY notesChanged)
    Q_PROPERTY(QString lowName READ lowName NOTIFY notesChanged)
    Q_PROPERTY(QString highName READ highName NOTIFY notesChanged)
    // The note the detector hears at the moment, held or not ("" in silence).
    Q_PROPERTY(QString heardName READ heardName NOTIFY heardNameChanged)
    Q_PROPERTY(QString failReason READ failReason NOTIFY failReasonChanged)
    // The microphone delivers sound for this measurement (false while its stream opens).
    Q_PROPERTY(bool capturing READ capturing NOTIFY capturingChanged)
public:
    // The step's own detector, configured as the microphone's.
    explicit VoiceRangeCalibrator(QObject* parent = nullptr);
    ~VoiceRangeCalibrator() override;

    QString step() const { return m_step; }
    int lowNote() const { return m_low; }
    int highNote() const { return m_high; }
    QString lowName() const;
    QString highName() const;
    QString heardName() const { return m_heardName; }
    QString failReason() const { return m_failReason; }
    bool capturing() const { return m_levelFrames > 0 && (m_step == QLatin1String("low") || m_step == QLatin1String("high")); }

    // Notes outside these keys are taken for detection errors (A1 .. C7).
    static constexpr int kLowestKey = 33;
    static constexpr int kHighestKey = 96;
    // The narrowest range stored (a whole tone).
    static constexpr int kNarrowest = 2;

    // Starts listening: step "low", nothing found yet.
    Q_INVOKABLE void start();
    // Step "high" (listening goes on; a slow glide may cover both steps).
    Q_INVOKABLE void next();
    // Stops listening. A range of held notes at least a whole tone wide is stored and true
    // returned (step "done"); otherwise the fail reason says why, nothing is stored and the step
    // goes back to "idle".
    Q_INVOKABLE bool finish();
    // Stops listening and stores nothing.
    Q_INVOKABLE void cancel();
    // Stores "not measured": sung questions stay as written.
    Q_INVOKABLE void forget();

    // The measurement's inputs (the listener's signals; tests call them directly).
    void onNoteHeard(double time, int midi);
    void onLevel(double time, double rms);

    PitchDetector* detector() const { return mp_detector.get(); }

signals:
    void stepChanged();
    void notesChanged();
    void heardNameChanged();
    void failReasonChanged();
    void capturingChanged();

private:
    void setStep(const QString& step);
    void setHeardName(const QString& name);
    void setFailReason(const QString& reason);
    // Widens the range by the notes the rule has decided were held.
    void takeHeldNotes();

    std::unique_ptr<PitchDetector> mp_detector;
    VoiceRangeListener* mp_listener;
    HeldNoteRule m_rule;
    QString m_step = QStringLiteral("idle");
    int m_low = 0;
    int m_high = 0;
    double m_quietSince = -1.0;
    // For the log of a failed measurement.
    int m_levelFrames = 0;
    double m_loudest = 0.0;
    int m_notesHeard = 0;
    QString m_heardName;
    QString m_failReason;
};
