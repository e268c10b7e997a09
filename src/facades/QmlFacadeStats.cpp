/*
 * Fills four RoleItemModels owned by this object from the framework's database and statistics
 * engine each time their getters run: a rating series indexed by position, the three skill areas,
 * and quiz and exam marks matched to course elements through their stored paths. Each getter
 * clears its model, rebuilds it and emits the model's lengthChanged. update() only emits the
 * property's change signal, which makes views call the getter again. Without a logged-in learner
 * and a database, the series and mark models hold only their leading row and the skills model
 * holds three zero ratings.
 */
#include "facades/QmlFacadeStats.h"

#include "debug/Debugging.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"

#include <QQmlEngine>

#include <cmath>

TW_LOG_CHANNEL("qml-stats");

namespace {

// Maps role numbers to the names QML delegates use. All four models share this table even where
// some roles stay unset.
QHash<int, QByteArray> statsRoles()
{
    return {{QmlFacadeStats::TimestampRole, "timestamp"},
            {QmlFacadeStats::GradeRole, "grade"},
            {QmlFacadeStats::SubjectRole, "subject"},
            {QmlFacadeStats::ValueRole, "value"}};
}

RoleItemModel* newModel()
{
    auto* model = new RoleItemModel(statsRoles());
    // C++ ownership keeps the QML engine from deleting a model it received through a property; the
    // destructor deletes them instead.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The logged-in learner's id; false before login.
bool learner(int& id)
{
    edufrmwk::UserSession* session = edufrmwk::FrameworkManager::instance()->getUserSession();
    // The database is checked here too, so a caller that gets true may use database() without its
    // own null check.
    if (!session || !edufrmwk::FrameworkManager::instance()->getDatabase())
        return false;
    id = session->getUserInfo()->id;
    return true;
}

// A mark as whole percent, truncated towards zero. The product of a stored mark and 100 may fall
// a hair below the whole number it stands for (0.29 × 100 = 28.999…), which must still read 29.
int percent(double mark)
{
    const double scaled = mark * 100.0;
    // The nudge points away from zero, so negative values are handled alike: -0.29 gives -28.999…
    // minus 1e-9 and truncates to -29. A real fraction is still cut off: 0.875 gives 87.
    return int(std::trunc(scaled + (scaled >= 0.0 ? 1e-9 : -1e-9)));
}

edufrmwk::Database* database()
{
    return edufrmwk::FrameworkManager::instance()->getDatabase();
}

} // namespace

QmlFacadeStats::QmlFacadeStats(QObject* parent)
    : QObject(parent), mp_progress(newModel()), mp_skills(newModel()), mp_quizMarks(newModel()),
      mp_examMarks(newModel())
{
}

QmlFacadeStats::~QmlFacadeStats()
{
    // The models are created without a parent argument, so they are deleted here.
    delete mp_progress;
    delete mp_skills;
    delete mp_quizMarks;
    delete mp_examMarks;
}

RoleItemModel* QmlFacadeStats::progress()
{
    mp_progress->clear();
    QList<edufrmwk::RatingRecord> ratings;
    int id = 0;
    if (learner(id)) {
        const int ret = database()->getRatings(id, ratings);
        TW_ASSERT(ret == 0);
    }
    logTrace("progress record count: %d", int(ratings.size()));
    for (int i = 0; i < ratings.size(); ++i)
        logTrace("rating %d: %d", i, ratings.at(i).rating);
    // A zero point at position 0 comes first, so the series starts from 0 even with no ratings.
    // Each rating then sits at its 1-based position: ratings 1010 and 1030 give (0,0), (1,1010),
    // (2,1030).
    mp_progress->appendValues({{TimestampRole, 0}, {ValueRole, 0}});
    for (int i = 0; i < ratings.size(); ++i)
        mp_progress->appendValues({{TimestampRole, i + 1}, {ValueRole, ratings.at(i).rating}});
    emit mp_progress->lengthChanged();
    return mp_progress;
}

RoleItemModel* QmlFacadeStats::skills()
{
    mp_skills->clear();
    QMap<QString, int> ratings;
    int id = 0;
    edufrmwk::StatisticsEngine* engine = edufrmwk::FrameworkManager::instance()->getStatisticsEngine();
    // Ratings are fetched only with an engine, a learner and a loaded course; otherwise each area
    // reads 0.
    if (engine && learner(id) && edufrmwk::FrameworkModel::instance()->getCourse())
        engine->getSubjectSkillRatings(ratings);
    logTrace("skill record count: %d", int(ratings.size()));
    // These three areas always appear, in this order, whatever the engine returned. An area
    // missing from its map shows 0, and names outside the list are dropped.
    for (const char* subject : {"Rhythm", "Melody", "Harmony"}) {
        const QString name = QString::fromLatin1(subject);
        mp_skills->appendValues({{SubjectRole, name}, {ValueRole, ratings.value(name, 0)}});
    }
    emit mp_skills->lengthChanged();
    return mp_skills;
}

RoleItemModel* QmlFacadeStats::quizMarks()
{
    buildMarks(mp_quizMarks, MarkKind::Quiz);
    return mp_quizMarks;
}

RoleItemModel* QmlFacadeStats::examMarks()
{
    buildMarks(mp_examMarks, MarkKind::Exam);
    return mp_examMarks;
}

void QmlFacadeStats::buildMarks(RoleItemModel* model, MarkKind kind)
{
    const bool quiz = kind == MarkKind::Quiz;
    model->clear();
    QList<edufrmwk::MarkRecord> marks;
    int id = 0;
    if (learner(id)) {
        // The database turns the doubled percent signs into single LIKE wildcards. Quiz paths end
        // in /quiz below at least two levels, and exam paths end in /exam below at least one.
        const QString pattern = quiz ? QStringLiteral("%%/%%/quiz") : QStringLiteral("%%/exam");
        // validOnly false and limit 0 return every record, negative marks included, newest first.
        const int rc = database()->getMarks(id, marks, pattern, false, 0);
        TW_ASSERT(rc == 0);
    }
    if (quiz)
        logTrace("quiz record count: %d", int(marks.size()));
    else
        logTrace("test record count: %d", int(marks.size()));

    // A row with no values leads the list, before any mark, as the zero point does in progress().
    model->appendValues({});
    const LmsCourse* course = edufrmwk::FrameworkModel::instance()->getCourse();
    QHash<QString, const LmsElement*> elements; // the same few activities carry most marks
    for (const edufrmwk::MarkRecord& mark : qAsConst(marks)) {
        const QByteArray path = mark.path.toUtf8();
        auto known = elements.constFind(mark.path);
        if (known == elements.constEnd())
            known = elements.insert(mark.path, course ? findElementByCleanPath(course, mark.path) : nullptr);
        const LmsElement* element = known.value();
        if (!element) {
            logWarn("could not find element %s", path.constData());
            continue;
        }
        const LmsElement* parent = element->getParent();
        if (!parent) {
            logWarn("no parent element for %s", path.constData());
            continue;
        }
        const QString timestamp = mark.timestamp.toString(QStringLiteral("yyyy/MM/dd hh:mm"));
        const int value = percent(mark.mark);
        // An exam's parent names its grade. For a quiz, the parent names the subject and the
        // grandparent names the grade.
        if (!quiz) {
            model->appendValues({{TimestampRole, timestamp}, {GradeRole, parent->getName()}, {ValueRole, value}});
            continue;
        }
        const LmsElement* grandparent = parent->getParent();
        // A quiz element without a grandparent is skipped, so it has no row even though its parent
        // was found.
        if (!grandparent) {
            logWarn("no grandparent element for %s", path.constData());
            continue;
        }
        model->appendValues({{TimestampRole, timestamp},
                             {GradeRole, grandparent->getName()},
                             {SubjectRole, parent->getName()},
                             {ValueRole, value}});
    }
    emit model->lengthChanged();
}

void QmlFacadeStats::update(RoleItemModel* model)
{
    // A null or unknown model emits nothing.
    if (!model)
        return;
    // The signal makes views read the property again. The getter then rebuilds the same model
    // object, so the rebuild is the only thing that changes.
    if (model == mp_progress)
        emit progressChanged();
    else if (model == mp_skills)
        emit skillsChanged();
    else if (model == mp_quizMarks)
        emit quizMarksChanged();
    else if (model == mp_examMarks)
        emit examMarksChanged();
}
