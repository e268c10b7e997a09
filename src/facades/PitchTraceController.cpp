/*
 * Ties a sung question's engine to the microphone detector's frame stream and to a trace view. The
 * engine's started signal resets the counters, clears the view, loads the expected notes and
 * attaches to the microphone's detector. Its captureBegin signal discards earlier frames and marks
 * the clock offset as pending. Its finished signal drains what is left, stops the timer and
 * detaches. Between these, the timer calls drain(), which turns queued frames into points only
 * once the note input's start offset fixes the clock. attach(), follow() and detach() keep the
 * detector's frame sink and the timer in step.
 */
#include "facades/PitchTraceController.h"

#include "debug/Debugging.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/PitchTraceItem.h"
#include "score/Score.h"

#include <QElapsedTimer>

TW_LOG_CHANNEL("tw-trace");

PitchTraceController::PitchTraceController(QObject* parent) : QObject(parent)
{
    // The timer is only configured here; follow() and onCaptureBegin() start it.
    m_drainTimer.setInterval(kDrainInterval);
    connect(&m_drainTimer, &QTimer::timeout, this, &PitchTraceController::drain);
}

PitchTraceController::~PitchTraceController()
{
    // No tracingChanged while the object is being destroyed, but the detector's frame sink is
    // still cleared so it no longer points here.
    detach(false);
}

void PitchTraceController::setEngine(ImitationQuestionEngine* engine)
{
    if (mp_engine == engine)
        return;
    // Drops every connection from the old engine before the detector it fed is released.
    if (mp_engine)
        disconnect(mp_engine, nullptr, this, nullptr);
    detach();
    mp_engine = engine;
    if (engine) {
        connect(engine, &ImitationQuestionEngine::started, this, &PitchTraceController::onStarted);
        connect(engine, &ImitationQuestionEngine::captureBegin, this, &PitchTraceController::onCaptureBegin);
        connect(engine, &ImitationQuestionEngine::finished, this, &PitchTraceController::onFinished);
    }
    emit engineChanged();
}

void PitchTraceController::setView(PitchTraceItem* view)
{
    if (mp_view == view)
        return;
    mp_view = view;
    emit viewChanged();
}

void PitchTraceController::setEnabled(bool yes)
{
    if (m_enabled == yes)
        return;
    m_enabled = yes;
    // Disabling stops tracing at once; enabling takes effect only at the engine's next start.
    if (!yes)
        detach();
    emit enabledChanged();
}

void PitchTraceController::newFrame(const PitchFrame& frame)
{
    // A full queue refuses the frame. The count is relaxed because it is only read for statistics.
    if (!m_queue.push(frame))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
}

bool PitchTraceController::toPoint(const PitchFrame& frame, double clockOffset, trace::Point* out)
{
    // The negated comparisons also reject a NaN frequency or confidence; a confidence of 0.59 is
    // rejected.
    if (!(frame.frequency > 0) || !(frame.confidence >= kMinConfidence))
        return false;
    // With a frame time of 3.5 s and an offset of 2.0, the point lands at 1.5 s on the answer's
    // clock.
    out->time = frame.time - clockOffset;
    out->key = trace::keyOfFrequency(frame.frequency);
    return true;
}

void PitchTraceController::drain()
{
    QElapsedTimer clock;
    clock.start();
    if (m_offsetPending) {
        // The engine announces the capture before it starts the note input; the input's start
        // offset and the microphone's latency place the frames from then on.
        NoteInput* input = mp_engine ? mp_engine->noteInput() : nullptr;
        // Until the input has started, frames cannot be placed and are thrown away.
        if (!input || !input->isStarted()) {
            m_queue.drain([](const PitchFrame&) {});
            return;
        }
        MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
        // With a start offset of 1.8 s and a latency of 0.05 s, the offset is 1.85 s.
        m_clockOffset = input->startOffset() + (mic ? mic->latency() : 0.0);
        m_offsetPending = false;
    }
    QVector<trace::Point> points;
    // Only a hint: frames pushed during the drain simply grow the vector.
    points.reserve(static_cast<int>(m_queue.size()));
    const size_t n = m_queue.drain([&](const PitchFrame& frame) {
        trace::Point p;
        if (toPoint(frame, m_clockOffset, &p))
            points << p;
    });
    // n counts every frame taken, voiced or not; an empty queue changes no statistics and emits
    // nothing.
    if (n == 0)
        return;
    m_received += static_cast<int>(n);
    if (mp_view)
        mp_view->appendPoints(points);
    ++m_drains;
    m_longestDrain = std::max(m_longestDrain, clock.nsecsElapsed() / 1000);
    emit statsChanged();
}

void PitchTraceController::takeExpectedNotes()
{
    if (!mp_view)
        return;
    QVector<trace::ExpectedNote> notes;
    Score* answer = mp_engine ? mp_engine->answerScore() : nullptr;
    if (answer) {
        const QList<NoteInfo>& infos = answer->noteInfoList();
        for (int i = 0; i < infos.size(); ++i) {
            const NoteInfo& info = infos[i];
            // Rests are skipped, but i still counts them, so index matches the note's position in
            // the answer's list.
            if (info.note == Pitch::NONE)
                continue;
            trace::ExpectedNote e;
            e.start = info.timeSegment.start;
            e.end = info.timeSegment.end;
            // The written octave counts from middle C = 1; MIDI key 60 is middle C.
            e.key = static_cast<int>(info.note) + 12 * (info.octave + 3) + 12;
            e.index = i;
            notes << e;
        }
    }
    // Without an answer score the list is empty, which clears earlier expectations from the view.
    mp_view->setExpectedNotes(notes);
}

void PitchTraceController::onStarted()
{
    // What is left of an earlier run belongs to no run.
    m_queue.drain([](const PitchFrame&) {});
    // The timer may already run after attach(); until the capture begins, drain() discards
    // whatever arrives.
    m_offsetPending = true; // until the capture begins
    m_received = 0;
    m_dropped.store(0, std::memory_order_relaxed);
    m_drains = 0;
    m_longestDrain = 0;
    if (mp_view)
        mp_view->clear();
    takeExpectedNotes();
    emit statsChanged();
    // When disabled, no detector is followed, so newFrame() is never called.
    if (m_enabled)
        attach();
}

void PitchTraceController::onCaptureBegin()
{
    // What the detector heard before the capture belongs to no answer; the offset that places
    // the frames is taken once the note input has started (see drain()).
    m_queue.drain([](const PitchFrame&) {});
    m_offsetPending = true;
    // Restarts the timer only when a detector is followed; QTimer::start restarts a running timer.
    if (mp_detector)
        m_drainTimer.start();
}

void PitchTraceController::onFinished()
{
    // A last drain hands the view what is still queued before the timer stops.
    drain();
    m_drainTimer.stop();
    detach();
    logDebug("traced %d frames (%d dropped) in %d drains, the longest %lld us", m_received, framesDropped(), m_drains,
             static_cast<long long>(m_longestDrain));
}

void PitchTraceController::attach()
{
    NoteInput* input = mp_engine ? mp_engine->noteInput() : nullptr;
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    // Traces only when the note input is listening through the microphone and it has a detector;
    // otherwise any earlier detector is released.
    if (!input || !mic || input->activeSource() != mic || !mic->detector()) {
        detach();
        return;
    }
    follow(mic->detector(), m_clockOffset);
}

void PitchTraceController::follow(PitchDetector* detector, double clockOffset)
{
    m_clockOffset = clockOffset;
    // Following the same detector again only updates the offset; the sink and timer stay as they
    // are.
    if (mp_detector == detector)
        return;
    detach();
    if (!detector)
        return;
    mp_detector = detector;
    // Replaces whatever sink the detector had before.
    mp_detector->setFrameSink(this);
    m_drainTimer.start();
    emit tracingChanged();
}

void PitchTraceController::detach(bool notify)
{
    // The timer stops even when no detector is followed.
    m_drainTimer.stop();
    if (!mp_detector)
        return;
    // Another trace may have taken the detector over since.
    if (mp_detector->frameSink() == this)
        mp_detector->setFrameSink(nullptr);
    mp_detector = nullptr;
    if (notify)
        emit tracingChanged();
}
