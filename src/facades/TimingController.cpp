/*
 * Connects an imitation engine's evaluator to a timing view. Each time the engine starts, the
 * controller switches to the engine's current evaluator and resets the view with that evaluator's
 * three rhythm thresholds. It then turns each rhythm-mode evaluation into a view entry. The
 * QPointer members turn null when the engine, view or evaluator is destroyed, and each use is
 * guarded against that.
 */
#include "facades/TimingController.h"

#include "exercise/ImitationQuestionEngine.h"
#include "score/TimingViewItem.h"

TimingController::TimingController(QObject* parent) : QObject(parent) {}

void TimingController::setEngine(ImitationQuestionEngine* engine)
{
    if (mp_engine == engine)
        return;
    // All of the old engine's connections to this object are dropped, so a replaced engine's
    // starts no longer switch the evaluator. The current evaluator stays until the new engine
    // starts.
    if (mp_engine)
        disconnect(mp_engine, nullptr, this, nullptr);
    mp_engine = engine;
    if (engine)
        connect(engine, &ImitationQuestionEngine::started, this, &TimingController::onStarted);
    emit engineChanged();
}

void TimingController::setView(TimingViewItem* view)
{
    if (mp_view == view)
        return;
    // A new view gets no thresholds or entries until the next setEvaluator().
    mp_view = view;
    emit viewChanged();
}

void TimingController::onStarted()
{
    // The evaluator is read again at each start, so a replaced evaluator is followed.
    setEvaluator(mp_engine ? mp_engine->evaluator() : nullptr);
}

void TimingController::setEvaluator(Evaluator* evaluator)
{
    // Disconnecting even when the same evaluator comes again keeps it from being connected twice.
    if (mp_evaluator)
        disconnect(mp_evaluator, nullptr, this, nullptr);
    mp_evaluator = evaluator;
    if (evaluator)
        // Mic answers are graded on the detector's thread: the grades come here queued.
        connect(evaluator, &Evaluator::inputEvaluated, this, &TimingController::onInputEvaluated);
    if (mp_view) {
        mp_view->clear();
        if (evaluator)
            mp_view->setThresholds(evaluator->rhythmPerfect(), evaluator->rhythmSlight(), evaluator->rhythmSevere());
    }
}

void TimingController::onInputEvaluated(int index, Evaluator::EvaluationEntry entry)
{
    // Grades from other modes, and grades that arrive with no view or evaluator, are dropped.
    if (!mp_view || !mp_evaluator || mp_evaluator->mode() != Evaluator::ModeRhythm)
        return;
    TimingViewItem::Entry e;
    e.index = index;
    // A skipped note has no measured onset, so its offset is NaN instead of a number.
    e.offset = entry.skipped ? std::numeric_limits<double>::quiet_NaN() : entry.timingOffset;
    e.accuracy = entry.rhythmAccuracy;
    mp_view->setEntry(e);
}
