// Feeds a timing view with the grades of a rhythm answer as the evaluator makes them: each
// note's offset from its written onset exactly as the evaluator measured it, its grade, and the
// evaluator's thresholds as the guides.
#pragma once

#include "exercise/Evaluator.h"

#include "exercise/ImitationQuestionEngine.h"
#include "score/TimingViewItem.h"

#include <QObject>
#include <QPointer>

class TimingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(ImitationQuestionEngine* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(TimingViewItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    explicit TimingController(QObject* parent = nullptr);

    ImitationQuestionEngine* engine() const { return mp_engine; }
    void setEngine(ImitationQuestionEngine* engine);
    TimingViewItem* view() const { return mp_view; }
    void setView(TimingViewItem* view);

    // Follows `evaluator` from now on (the engine's, at every start); clears the view and takes
    // the evaluator's thresholds. Only rhythm grades are shown.
    void setEvaluator(Evaluator* evaluator);
    Evaluator* evaluator() const { return mp_evaluator; }

signals:
    void engineChanged();
    void viewChanged();

private slots:
    void onInputEvaluated(int index, Evaluator::EvaluationEntry entry);

private:
    void onStarted();

    QPointer<ImitationQuestionEngine> mp_engine;
    QPointer<TimingViewItem> mp_view;
    QPointer<Evaluator> mp_evaluator;
};
