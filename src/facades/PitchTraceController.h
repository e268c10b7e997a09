// Feeds a pitch trace from the microphone's detector while a sung question runs.
//
// The detector's worker thread hands every raw estimate to this object's newFrame(), which only
// pushes it into a bounded lock-free queue (no lock, no allocation, no wait; a full queue drops
// the frame and counts it). On the user-interface thread a timer drains the queue every frame
// period, turns the estimates into points on the answer's clock (0 = the first note is due) and
// gives them to the view, which repaints.
#pragma once

#include "pitch/PitchDetector.h"
#include "score/AnswerTrace.h"
#include "score/SpscQueue.h"

#include "exercise/ImitationQuestionEngine.h"
#include "score/PitchTraceItem.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>

class PitchTraceController : public QObject, public PitchFrameSink {
    Q_OBJECT
    Q_PROPERTY(ImitationQuestionEngine* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(PitchTraceItem* view READ view WRITE setView NOTIFY viewChanged)
    // False: nothing is traced (a keyboard or rhythm answer).
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool tracing READ tracing NOTIFY tracingChanged)
    Q_PROPERTY(int framesReceived READ framesReceived NOTIFY statsChanged)
    Q_PROPERTY(int framesDropped READ framesDropped NOTIFY statsChanged)

public:
    // Frames below this confidence have no pitch worth drawing.
    static constexpr double kMinConfidence = 0.6;
    // Drain period (ms): about one display frame at 30 Hz.
    static constexpr int kDrainInterval = 33;

    explicit PitchTraceController(QObject* parent = nullptr);
    ~PitchTraceController() override;

    ImitationQuestionEngine* engine() const { return mp_engine; }
    void setEngine(ImitationQuestionEngine* engine);
    PitchTraceItem* view() const { return mp_view; }
    void setView(PitchTraceItem* view);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool yes);
    bool tracing() const { return mp_detector != nullptr; }

    // Frames taken from the queue since the run began (voiced or not), and frames the queue had
    // no room for.
    int framesReceived() const { return m_received; }
    int framesDropped() const { return static_cast<int>(m_dropped.load(std::memory_order_relaxed)); }
    // Drains so far and the longest one, in microseconds.
    int drainCount() const { return m_drains; }
    qint64 longestDrainMicros() const { return m_longestDrain; }

    // --- detector's worker thread ---
    void newFrame(const PitchFrame& frame) override;

    // Becomes the frame sink of `detector` (null: of none), whose clock runs `clockOffset` seconds
    // ahead of the answer's; the engine's microphone detector at every start.
    void follow(PitchDetector* detector, double clockOffset);

    // The conversion of one frame; false when it has no pitch to draw.
    static bool toPoint(const PitchFrame& frame, double clockOffset, trace::Point* out);

public slots:
    // Takes what the queue holds now and hands it to the view.
    void drain();

signals:
    void engineChanged();
    void viewChanged();
    void enabledChanged();
    void tracingChanged();
    void statsChanged();

private:
    void onStarted();
    void onCaptureBegin();
    void onFinished();
    void attach();
    void detach(bool notify = true);
    void takeExpectedNotes();

    QPointer<ImitationQuestionEngine> mp_engine;
    QPointer<PitchTraceItem> mp_view;
    bool m_enabled = true;
    PitchDetector* mp_detector = nullptr; // the detector this object is the frame sink of
    SpscQueue<PitchFrame> m_queue{4096};
    std::atomic<unsigned> m_dropped{0};
    double m_clockOffset = 2.0; // detector time minus answer time
    // The capture has begun but the note input has not started yet: its start offset, which
    // places the frames, is not known, and the frames so far belong to no answer.
    bool m_offsetPending = false;
    QTimer m_drainTimer;
    int m_received = 0;
    int m_drains = 0;
    qint64 m_longestDrain = 0;
};
