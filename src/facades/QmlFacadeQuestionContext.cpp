/*
 * Builds a run's question list from the activity's associations, serves each question's attribute
 * map by index, and writes answers, marks and ratings for the logged-in learner through the
 * framework manager. load() fills m_questionList, and the indices that question() and
 * submitQuestionOutcome() take refer to that list, so load() must run first. start() records the
 * rating that submitMark() later subtracts from the current rating to get the stored rating
 * change. mark() and ratingDelta() read back the newest non-negative mark record stored under the
 * item's clean path.
 */
#include "facades/QmlFacadeQuestionContext.h"

#include "debug/Debugging.h"
#include "facades/FrameworkCall.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

#include <QRegularExpression>

TW_LOG_CHANNEL("qml-course");

namespace {

edufrmwk::UserSession* session()
{
    return edufrmwk::FrameworkManager::instance()->getUserSession();
}

// The learner's rating now; 0 before login.
int currentRating()
{
    edufrmwk::StatisticsEngine* engine = edufrmwk::FrameworkManager::instance()->getStatisticsEngine();
    if (!engine || !session()) {
        logWarn("no learner logged in: rating 0");
        return 0;
    }
    return engine->computeRating();
}

// Drops a leading two-digit order number and its underscore, and is used only for the warning
// text: "03_scales" gives "scales", while "3_scales" or "scales" stay unchanged.
QString withoutOrderPrefix(const QString& dirName)
{
    static const QRegularExpression prefix(QStringLiteral("^[0-9]{2}_"));
    // remove() changes the string in place, so it works on a copy of the const argument.
    QString name = dirName;
    return name.remove(prefix);
}

} // namespace

QmlFacadeQuestionContext::QmlFacadeQuestionContext(QmlFacadeCourseItem* item, LmsQuestionActivity* activity)
    : QObject(item), mp_item(item), mp_activity(activity)
{
}

void QmlFacadeQuestionContext::load()
{
    logEntry();
    // The list is cleared first so that a repeated load() replaces the run instead of extending
    // it. With no activity the list stays empty and countChanged still fires.
    m_questionList.clear();
    if (mp_activity) {
        int i = 0;
        for (const LmsQuestionAssociation* association : mp_activity->associations()) {
            // The association's position is used only for the debug line. It is taken before the
            // null checks, so skipped associations still advance it.
            const int index = i++;
            LmsQuestionActivity* source = association->source();
            const LmsQuestionFilter* filter = association->filter();
            TW_ASSERT(source);
            TW_ASSERT(filter);
            // Release builds skip an association that has no source or no filter instead of
            // stopping.
            if (!source || !filter)
                continue;
            const int desiredCount = filter->count();
            TW_ASSERT(desiredCount);
            if (desiredCount <= 0)
                continue;
            // countMatching's result decides whether padding is needed below. The list that is
            // actually appended is whatever select() returns for the same filter.
            const int matches = source->questions().countMatching(filter);
            logDebug("   - as.%02d ; count=%02d ; matches=%02d ; src=\"%s\"", index, desiredCount, matches,
                     qPrintable(source->getPath(true)));
            const QList<LmsQuestion*> questions = source->questions().select(filter);
            TW_ASSERT(questions.count());
            if (questions.isEmpty())
                continue;
            m_questionList.append(questions);
            // Padding example: count 5, matches 3 and a selected list of 3 add questions 0 and 1
            // again, giving 5 entries for this association. The modulo keeps the index inside the
            // selected list when the shortfall is larger than the list: count 7 with 2 selected
            // appends 0, 1, 0, 1, 0.
            if (matches < desiredCount) {
                logWarn("could not get enough unique questions from %s (requested=%d matched=%d); inserting "
                        "duplicates to compensate",
                        qPrintable(withoutOrderPrefix(source->getDirName())), desiredCount, matches);
                for (int n = 0; n < desiredCount - matches; ++n)
                    m_questionList.append(questions.at(n % questions.size()));
            }
        }
    }
    // Fired after every load, so bindings on count read the new size.
    emit countChanged();
}

void QmlFacadeQuestionContext::start()
{
    logEntry();
    // Sets the baseline for submitMark(). Without a call here, the delta is measured from the
    // previous run's baseline, or from 0 on a fresh object.
    m_startRating = currentRating();
}

QVariantMap QmlFacadeQuestionContext::question(int idx)
{
    logEntry();
    TW_ASSERT(idx < m_questionList.count());
    // An index out of range gives an empty map. A negative index passes the assert and is caught
    // only here.
    if (idx < 0 || idx >= m_questionList.count())
        return QVariantMap();
    const QVariantMap map = m_questionList.at(idx)->attributeMap();
    logTrace("question attribute map count = %d", int(map.size()));
    return map;
}

void QmlFacadeQuestionContext::submitQuestionOutcome(int idx, double mark)
{
    logEntry();
    // The path is computed before the index check, so every call, even a rejected one, is traced
    // with the item's path.
    const QByteArray path = getCleanPath(mp_item->element()).toUtf8();
    logTrace("%s: idx=%d outcome=%lf", path.constData(), idx, mark);
    TW_ASSERT(idx < m_questionList.count());
    if (idx < 0 || idx >= m_questionList.count())
        return;
    // Without a learner nothing is written, not even through the framework.
    if (!session()) {
        logWarn("no learner logged in: outcome not stored");
        return;
    }
    // The answer is tied to the question object at idx, so an entry repeated by padding saves each
    // answer against the same question.
    const LmsQuestion* question = m_questionList.at(idx);
    facades::frameworkCall(tw_log_channel_, "saveAnswer", [&] {
        return edufrmwk::FrameworkManager::instance()->saveAnswer(session(), question, mark);
    });
}

void QmlFacadeQuestionContext::submitMark(double mark)
{
    logEntry();
    LmsElement* element = mp_item->element();
    logTrace("%s: %lf", getCleanPath(element).toUtf8().constData(), mark);
    // Both conditions are checked before the rating is read, so nothing is written unless the item
    // has an activity and a learner is logged in.
    if (!session() || !mp_activity) {
        logWarn("no learner logged in or not a question activity: mark not stored");
        return;
    }
    const int now = currentRating();
    // Example: start() saw 1200 and the rating is now 1215, so the mark is stored with a delta of
    // 15. A fall in rating gives a negative delta.
    const int delta = now - m_startRating;
    logDebug("rating delta %d", delta);
    facades::frameworkCall(tw_log_channel_, "saveMark", [&] {
        return edufrmwk::FrameworkManager::instance()->saveMark(session(), element, mark, delta, false);
    });
    // The rating is saved after the mark and flagged as practice when the item is a Practice item.
    const bool practice = mp_item->type() == QmlFacadeCourseItem::Practice;
    facades::frameworkCall(tw_log_channel_, "saveRating",
                           [&] { return edufrmwk::FrameworkModel::instance()->saveRating(practice); });
    // Emitted after both calls, so the mark and ratingDelta properties, which read the store, are
    // evaluated again.
    emit markChanged();
}

bool QmlFacadeQuestionContext::newestMark(double& mark, int& ratingDelta) const
{
    edufrmwk::UserSession* user = session();
    edufrmwk::Database* db = edufrmwk::FrameworkManager::instance()->getDatabase();
    if (!user || !db || !mp_activity)
        return false;
    QList<edufrmwk::MarkRecord> marks;
    // The query returns records newest first and is limited to one, and validOnly drops negative
    // marks, so this is the latest non-negative mark for the item's path. A failed query or no
    // record returns false and leaves the outputs untouched.
    const int rc = db->getMarks(user->getUserInfo()->id, marks, getCleanPath(mp_item->element()), true, 1);
    TW_ASSERT(rc == 0);
    if (rc != 0 || marks.isEmpty())
        return false;
    mark = marks.first().mark;
    ratingDelta = marks.first().ratingDelta;
    return true;
}

double QmlFacadeQuestionContext::mark() const
{
    double value = -1.0;
    int delta = 0;
    // The fallback is -1, a value a returned mark can never take because only marks of at least 0
    // are read.
    return newestMark(value, delta) ? value : -1.0;
}

double QmlFacadeQuestionContext::ratingDelta() const
{
    double value = 0.0;
    int delta = 0;
    // The stored delta is an int and is returned as a double for the property; without a record
    // the result is -1.
    return newestMark(value, delta) ? double(delta) : -1.0;
}
