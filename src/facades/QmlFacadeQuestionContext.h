// The per-run question set of a course item: the page loads a run drawn from the activity's
// associations, starts it, hands each question's attribute map to the question engine, submits
// each outcome and finally the mark. Outcomes, the mark and the new rating go to the learning
// framework; the activity's last mark and rating change come back to the page.
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class LmsQuestion;
class LmsQuestionActivity;
class QmlFacadeCourseItem;

class QmlFacadeQuestionContext : public QObject {
    Q_OBJECT
    Q_PROPERTY(double mark READ mark NOTIFY markChanged)
    Q_PROPERTY(double ratingDelta READ ratingDelta NOTIFY markChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // A child of `item`; `activity` is null for modules and learning pages.
    QmlFacadeQuestionContext(QmlFacadeCourseItem* item, LmsQuestionActivity* activity);

    // The activity's newest valid mark, -1 when it has none.
    double mark() const;
    // The rating change stored with that mark, -1 when there is none.
    double ratingDelta() const;
    int count() const { return m_questionList.size(); }

    QmlFacadeCourseItem* item() const { return mp_item; }
    LmsQuestionActivity* activity() const { return mp_activity; }
    const QList<LmsQuestion*>& questions() const { return m_questionList; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void start();
    Q_INVOKABLE QVariantMap question(int idx);
    Q_INVOKABLE void submitQuestionOutcome(int idx, double mark);
    Q_INVOKABLE void submitMark(double mark);

signals:
    void markChanged();
    void completed();
    // The run was loaded again (the number of questions may differ).
    void countChanged();

private:
    // The newest valid mark record of the activity; false when there is none.
    bool newestMark(double& mark, int& ratingDelta) const;

    QmlFacadeCourseItem* mp_item = nullptr;
    LmsQuestionActivity* mp_activity = nullptr;
    QList<LmsQuestion*> m_questionList;
    int m_startRating = 0;
};
