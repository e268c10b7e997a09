// The statistics pages' models: the learner's rating history, the skill rating of the three
// skill areas, and the marks of the subject quizzes and grade exams. Every read of a property
// rebuilds its model from the store, so the pages always show the stored state. Published as
// runtime.stats.
#pragma once

#include "facades/RoleItemModel.h"

#include <QObject>

class QmlFacadeStats : public QObject {
    Q_OBJECT
    Q_PROPERTY(RoleItemModel* progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(RoleItemModel* skills READ skills NOTIFY skillsChanged)
    Q_PROPERTY(RoleItemModel* quizMarks READ quizMarks NOTIFY quizMarksChanged)
    Q_PROPERTY(RoleItemModel* examMarks READ examMarks NOTIFY examMarksChanged)
public:
    enum Roles { TimestampRole = Qt::UserRole + 1,
                 GradeRole,
                 SubjectRole,
                 ValueRole };

    explicit QmlFacadeStats(QObject* parent = nullptr);
    ~QmlFacadeStats() override;

    RoleItemModel* progress();
    RoleItemModel* skills();
    RoleItemModel* quizMarks();
    RoleItemModel* examMarks();

    // Makes the views read the property of `model` again (which rebuilds it); other models are
    // ignored.
    Q_INVOKABLE void update(RoleItemModel* model);

signals:
    void progressChanged();
    void skillsChanged();
    void quizMarksChanged();
    void examMarksChanged();

private:
    enum class MarkKind { Quiz,
                          Exam };
    void buildMarks(RoleItemModel* model, MarkKind kind);

    RoleItemModel* mp_progress;
    RoleItemModel* mp_skills;
    RoleItemModel* mp_quizMarks;
    RoleItemModel* mp_examMarks;
};
