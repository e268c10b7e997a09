/*
 * Computes learner statistics from answer records read through Database. Each public call first
 * checks for a store and a logged-in user through user(), reads that user's answer history and
 * reduces it to a figure. Averages per variant come from variantAverage, while the model's course
 * tree supplies the question activities that set the divisors and the grouping by subject.
 * allocateRecommendations and variantAverage are static and work on a map that is already read, so
 * they need neither a store nor a session.
 */
#include "framework/StatisticsEngine.h"

#include "debug/Debugging.h"
#include "framework/FrameworkModel.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"

#include <algorithm>
#include <vector>

TW_LOG_CHANNEL("stats-eng");

namespace edufrmwk {

namespace {

// Both windows limit getAnswers to 20 answers per variant.
const int kRatingWindow = 20;
const int kRecommendationWindow = 20;

// Keeps only the question activities of the pre-order walk, so their order follows the course
// tree.
QList<LmsQuestionActivity*> questionActivities(const LmsElement* root)
{
    QList<LmsQuestionActivity*> list;
    for (LmsActivityElement* activity : activitiesInOrder(root))
        if (auto* qa = qobject_cast<LmsQuestionActivity*>(activity))
            list.append(qa);
    return list;
}

// A module two levels below the root.
bool isSubject(const LmsElement* module)
{
    // True only for a module exactly two levels below the root (root, then grade, then this
    // module); deeper or shallower modules fail the parent checks.
    if (!module || module->getElementType() != LmsElement::ElementTypeModule)
        return false;
    const LmsElement* grade = module->getParent();
    return grade && grade->getParent() && !grade->getParent()->getParent();
}

} // namespace

StatisticsEngine::StatisticsEngine(FrameworkModel* model) : mp_model(model) {}

int StatisticsEngine::set(Database* db)
{
    mp_db = db;
    return 0;
}

FrameworkModel* StatisticsEngine::model() const
{
    // Falls back to the process-wide model, so an engine built without one follows whatever course
    // and session that model holds.
    return mp_model ? mp_model : FrameworkModel::instance();
}

bool StatisticsEngine::user(int& id) const
{
    UserSession* session = model()->getUserSession();
    TW_ASSERT(mp_db);
    TW_ASSERT_MSG(session && session->getUserInfo(), "statistics need a logged-in user");
    // The assertions flag the problem in debug builds, while this check keeps release builds from
    // dereferencing a missing store or session.
    if (!mp_db || !session || !session->getUserInfo())
        return false;
    id = session->getUserInfo()->id;
    return true;
}

double StatisticsEngine::variantAverage(const QList<AnswerRecord>& answers)
{
    // An empty list averages to 0.0 instead of dividing by zero.
    if (answers.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const AnswerRecord& answer : answers)
        sum += answer.correctness;
    return sum / answers.size();
}

int StatisticsEngine::computeRating()
{
    const QList<LmsQuestionActivity*> qaList = questionActivities(model()->getCourse());
    TW_ASSERT(qaList.size());
    int id = 0;
    if (qaList.isEmpty() || !user(id))
        return 0;
    AnswerMap answerMap;
    const int rc = mp_db->getAnswers(id, answerMap, kRatingWindow);
    TW_ASSERT_MSG(rc == RC_OK,
                  "mp_db->getAnswers(model->getUserSession()->getUserInfo()->id(), answerMap, 20) == RC_OK");
    if (rc != RC_OK)
        return 0;
    double sum = 0.0;
    for (auto it = answerMap.cbegin(); it != answerMap.cend(); ++it)
        sum += variantAverage(it.value());
    // All variant averages are summed, divided by the number of question activities and truncated;
    // for example two activities whose variants average 0.5 and 1.0 give 1.5 / 2 * 1000 = 750.
    return int(sum / qaList.size() * 1000.0);
}

void StatisticsEngine::getQuestionRecommendations(QList<QuestionRecommendation>& out, int count)
{
    getQuestionRecommendations(out, count, QStringList());
}

void StatisticsEngine::getQuestionRecommendations(QList<QuestionRecommendation>& out, int count,
                                                  const QStringList& activityPaths)
{
    logEntry();
    int id = 0;
    if (!user(id))
        return;
    AnswerMap answerMap;
    const int rc = mp_db->getAnswers(id, answerMap, kRecommendationWindow);
    TW_ASSERT_MSG(rc == RC_OK,
                  "mp_db->getAnswers(model->getUserSession()->getUserInfo()->id(), answerMap, 20) == RC_OK");
    if (rc != RC_OK)
        return;
    allocateRecommendations(out, answerMap, count, activityPaths);
}

void StatisticsEngine::allocateRecommendations(QList<QuestionRecommendation>& out, const AnswerMap& answers,
                                               int count, const QStringList& activityPaths)
{
    struct Weakness {
        VariantKey variant;
        double weakness;
    };
    std::vector<Weakness> weaknesses;
    double total = 0.0;
    logTrace("average outcomes: ");
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        // With a non-empty path list, variants of other activities take no part and add nothing to
        // the total.
        if (!activityPaths.isEmpty() && !activityPaths.contains(it.key().path))
            continue;
        const double average = variantAverage(it.value());
        logTrace("\t%s : %.2lf", it.key().variant().toUtf8().constData(), average);
        // Weakness is the missing share of correctness, so a variant averaging 0.25 weighs 0.75.
        const double w = 1.0 - average;
        total += w;
        weaknesses.push_back({it.key(), w});
    }
    // Weakest first; equal weaknesses keep the map order.
    std::stable_sort(weaknesses.begin(), weaknesses.end(),
                     [](const Weakness& a, const Weakness& b) { return a.weakness > b.weakness; });

    const int first = out.size();
    int given = 0;
    // When every variant is perfect the total is 0; dividing by 1 then makes each share 0, so each
    // variant gets the minimum of 1 until count is used up.
    const double divisor = total == 0.0 ? 1.0 : total;
    for (const Weakness& entry : weaknesses) {
        if (given >= count)
            break;
        // Each share is truncated, raised to at least 1 and capped by what is left; with
        // weaknesses 0.6, 0.3 and 0.1 and count 10 the shares are 6, 3 and 1.
        int n = int(entry.weakness / divisor * count);
        if (n < 1)
            n = 1;
        if (given + n > count)
            n = count - given;
        out.append(QuestionRecommendation{entry.variant, n});
        given += n;
    }
    // Truncation can leave questions over; they are handed out one at a time from the first entry
    // appended by this call, wrapping round. Weaknesses 0.5 and 0.5 with count 3 give 1 and 1,
    // then the leftover goes to the first entry, making 2 and 1. With no entries, given stays 0
    // and nothing is added.
    for (int i = first; given > 0 && given < count; ++i) {
        if (i == out.size())
            i = first;
        ++out[i].count;
        ++given;
    }
}

void StatisticsEngine::getSubjectSkillRatings(QMap<QString, int>& out)
{
    FrameworkModel* m = model();
    const LmsCourse* course = m->getCourse();
    QMap<QString, int> qaPerSubject;
    for (const LmsQuestionActivity* element : questionActivities(course)) {
        const LmsModuleElement* module = element->getParent();
        TW_ASSERT(module);
        if (isSubject(module)) {
            qaPerSubject[module->getName()] += 1;
            // Each subject name starts at 0 in the result, so a subject with no answers still
            // appears.
            out[module->getName()] = 0;
        }
    }
    TW_ASSERT(qaPerSubject.count() > 0);
    int id = 0;
    if (qaPerSubject.isEmpty() || !user(id))
        return;

    // Only each variant's average over its whole history counts here.
    QMap<VariantKey, double> averages;
    const int rc = mp_db->getVariantAverages(id, averages);
    TW_ASSERT_MSG(rc == RC_OK, "mp_db->getAnswers(model->getUserSession()->getUserInfo()->id(), answerMap) == RC_OK");
    if (rc != RC_OK)
        return;
    for (auto it = averages.cbegin(); it != averages.cend(); ++it) {
        const LmsElement* element = findElementByCleanPath(course, it.key().path);
        if (!element) {
            logWarn("element %s disappeared; skipping.", it.key().path.toUtf8().constData());
            continue;
        }
        TW_ASSERT(element->getElementType() == LmsElement::ElementTypeActivity);
        if (element->getElementType() != LmsElement::ElementTypeActivity)
            continue;
        const LmsModuleElement* subject = element->getParent();
        // Only activities in subjects count; a subject name is known from its question activities.
        if (!isSubject(subject) || !qaPerSubject.contains(subject->getName()))
            continue;
        int& points = out[subject->getName()];
        // Each variant adds 1500 times its average, truncated after every addition.
        points = int(points + 1500.0 * it.value());
    }
    for (auto it = out.begin(); it != out.end(); ++it) {
        const auto found = qaPerSubject.constFind(it.key());
        TW_ASSERT(found != qaPerSubject.constEnd());
        if (found != qaPerSubject.constEnd() && found.value() > 0)
            it.value() = it.value() / found.value();
    }
}

void StatisticsEngine::getAverageVariantOutcomes(QMap<QString, double>& out, int minAnswers)
{
    int id = 0;
    if (!user(id))
        return;
    AnswerMap answerMap;
    const int rc = mp_db->getAnswers(id, answerMap, maxSignificantAnswers);
    TW_ASSERT_MSG(rc == RC_OK,
                  "db->getAnswers(model->getUserSession()->getUserInfo()->id(), answerMap, maxSignificantAnswers) == RC_OK");
    if (rc != RC_OK)
        return;
    for (auto it = answerMap.cbegin(); it != answerMap.cend(); ++it) {
        const int n = it.value().size();
        double sum = 0.0;
        for (const AnswerRecord& answer : it.value())
            sum += answer.correctness;
        // Dividing by at least minAnswers damps variants with few answers: two correct answers
        // with minAnswers 4 give 2 / 4 = 0.5, not 1.0. A divisor of 0 (no answers and minAnswers 0
        // or below) gives 0.0.
        const int divisor = qMax(n, minAnswers);
        const double average = divisor > 0 ? sum / divisor : 0.0;
        const QString variant = it.key().variant();
        logTrace("\t%-75s: answers=%d avgOutcome=%.2lf", variant.toUtf8().constData(), n, average);
        out[variant] = average;
    }
}

} // namespace edufrmwk
