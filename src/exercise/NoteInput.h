// The note events of one kind of exercise: a group of sources of which one is active, a clock
// for the events that bring no time, and the evaluator that receives them.
#pragma once

#include "exercise/Evaluator.h"
#include "score/Music.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <atomic>

class Evaluator;
class NoteInputSource;

class NoteInput : public QObject {
    Q_OBJECT
public:
    explicit NoteInput(QObject* parent = nullptr);
    ~NoteInput() override;

    void setEvaluator(Evaluator* evaluator) { mp_evaluator = evaluator; }
    Evaluator* evaluator() const { return mp_evaluator; }

    void registerSource(NoteInputSource* src);
    void unregisterSource(NoteInputSource* src);
    // False (with a warning, the active source unchanged) for a null or unregistered source.
    bool setActiveSource(NoteInputSource* src);
    NoteInputSource* activeSource() const { return mp_activeSource; }
    const QList<NoteInputSource*>& sources() const { return m_sourceList; }

    // Starts every registered source; event times count from now, minus `startOffset` seconds.
    void start(double startOffset);
    void stop();
    // Read on the audio thread by the microphone source.
    bool isStarted() const { return m_isStarted.load(); }
    double startOffset() const { return m_startOffset; }

    // One event: `octave` in scientific numbering, `time` in seconds since start, or negative to
    // take the input's clock. Events of inactive sources and events while stopped are dropped.
    void handleInput(NoteInputSource* source, Pitch note, int octave, double time);

signals:
    // The evaluator has seen enough; the input has stopped.
    void inputFinished();

private:
    QPointer<Evaluator> mp_evaluator;
    std::atomic<bool> m_isStarted{false};
    double m_startOffset = 0.0;
    QElapsedTimer m_clock;
    QList<NoteInputSource*> m_sourceList;
    NoteInputSource* mp_activeSource = nullptr;
};
