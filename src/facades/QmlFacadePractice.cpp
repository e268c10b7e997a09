/*
 * Builds the practice catalogue from the course's exercise activities, turns the learner's
 * selection into a question run, and reads the practice statistics for the QML pages. load() walks
 * the course activities in order and gathers them by subject into PracticeGroups of PracticeItems,
 * all held under one holder object per load. It then marks recommended items with their weakest
 * variants, sets each item's progress, reorders items to the fixed lists and rebuilds the QML
 * models. prepare() turns the selected items into question associations on the pseudo activity and
 * reloads its question context, so a selection only exists once load() has run. updateStats()
 * reads the stored ratings and depends on neither.
 */
#include "facades/QmlFacadePractice.h"

#include "debug/Debugging.h"
#include "facades/PracticeSelection.h"
#include "facades/QmlFacadeCourse.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

#include <QHash>
#include <QQmlEngine>
#include <algorithm>

TW_LOG_CHANNEL("qml-practice");

namespace {

// Used as both arguments when the pseudo activity is built.
const char* const kPracticeName = "#practice#";

edufrmwk::FrameworkModel* framework()
{
    return edufrmwk::FrameworkModel::instance();
}

edufrmwk::StatisticsEngine* statistics()
{
    return edufrmwk::FrameworkManager::instance()->getStatisticsEngine();
}

// Logged in means only that a user session exists.
bool loggedIn()
{
    return edufrmwk::FrameworkManager::instance()->getUserSession() != nullptr;
}

// An exercise counts for practice only inside a subject: course → grade → subject → activity.
bool inSubject(const LmsElement* activity)
{
    const LmsElement* subject = activity->getParent();
    const LmsElement* grade = subject ? subject->getParent() : nullptr;
    const LmsElement* root = grade ? grade->getParent() : nullptr;
    // The third ancestor must itself have no parent, so an activity nested one level deeper or
    // shallower is rejected.
    return root && !root->getParent();
}

bool subjectLocked(const LmsExerciseActivity* activity)
{
    // Checks the state of the activity's parent module, not the activity itself; passed as the
    // lock predicate when picking eligible activities.
    return framework()->getState(activity->getParent()) == StateLocked;
}

QMap<QString, double> averageOutcomes()
{
    QMap<QString, double> averages;
    // Without an engine or a session the map stays empty; 3 is the minimum answer count that the
    // overload below mirrors.
    if (edufrmwk::StatisticsEngine* engine = statistics(); engine && loggedIn())
        engine->getAverageVariantOutcomes(averages, 3);
    return averages;
}

// What the statistics engine's averages give with `minAnswers` 3, from an answer map already
// read with a window of at least five answers per variant (newest first).
QMap<QString, double> averageOutcomes(const edufrmwk::AnswerMap& answers)
{
    QMap<QString, double> averages;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        // Entries are newest first, so only the newest maxSignificantAnswers answers count.
        const int n = qMin(int(it.value().size()), int(edufrmwk::StatisticsEngine::maxSignificantAnswers));
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += it.value().at(i).correctness;
        // Dividing by at least 3 pulls thinly answered variants down: two answers of 1.0 give 2 /
        // 3 ≈ 0.67. Keys sharing a variant name overwrite each other, and the later one in map
        // order wins.
        averages.insert(it.key().variant(), sum / qMax(n, 3));
    }
    return averages;
}

// The catalogue needs the recommendations (20 newest answers a variant) and the per-variant
// averages (5 newest); both come from one read of the history, the longest part of a load.
const int kRecommendationWindow = 20;

const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// ---------------------------------------------------------------------------------------------

PracticeItem::PracticeItem(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

void PracticeItem::setSelected(bool selected)
{
    m_selected = selected;
    emit selectedChanged();
}

void PracticeItem::setLocked(bool locked)
{
    m_locked = locked;
    emit lockedChanged();
}

void PracticeItem::setProgress(double progress)
{
    m_progress = progress;
    emit progressChanged();
}

QString PracticeItem::explanation() const
{
    // An empty variant list gives an empty string.
    QStringList texts;
    for (const QVariant& v : m_weakVariants)
        texts << v.toMap().value(QStringLiteral("text")).toString();
    return texts.join(QStringLiteral(", "));
}

void PracticeItem::setWeakVariants(const QVariantList& variants)
{
    m_weakVariants = variants;
    emit weakVariantsChanged();
}

PracticeGroup::PracticeGroup(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

namespace {

int groupItemCount(QQmlListProperty<PracticeItem>* list)
{
    // The cast holds because itemList() passes the group itself as the list object.
    return static_cast<PracticeGroup*>(list->object)->items().size();
}

PracticeItem* groupItemAt(QQmlListProperty<PracticeItem>* list, int index)
{
    const auto& items = static_cast<PracticeGroup*>(list->object)->items();
    // An out-of-range index yields null rather than failing.
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

} // namespace

QQmlListProperty<PracticeItem> PracticeGroup::itemList()
{
    // Only count and at are given, so QML can read the list but not change it.
    return QQmlListProperty<PracticeItem>(this, nullptr, &groupItemCount, &groupItemAt);
}

PracticeItem* PracticeGroup::item(const QString& name) const
{
    for (PracticeItem* item : m_items)
        if (item->name() == name)
            return item;
    return nullptr;
}

PracticeGroupModel::PracticeGroupModel(QObject* parent)
    : RoleItemModel({{GroupNameRole, "groupName"}, {ItemModelRole, "itemModel"}}, parent)
{
}

PracticeItemModel::PracticeItemModel(const QList<PracticeItem*>& items, QObject* parent)
    : RoleItemModel({{ItemNameRole, "itemName"},
                     {ItemProgressRole, "itemProgress"},
                     {ItemSelectedRole, "itemSelected"},
                     {ItemLockedRole, "itemLocked"},
                     {ItemWeakVariantsRole, "itemWeakVariants"},
                     {ItemExplanationRole, "itemExplanation"}},
                    parent)
{
    // The items are held through QPointer, so item() returns null for one deleted since.
    for (PracticeItem* item : items) {
        m_items.append(item);
        // Each row is a snapshot taken here; later changes to the item do not reach the row.
        appendValues({{ItemNameRole, item->name()},
                      {ItemProgressRole, item->progress()},
                      {ItemSelectedRole, item->selected()},
                      {ItemLockedRole, item->locked()},
                      {ItemWeakVariantsRole, item->weakVariants()},
                      {ItemExplanationRole, item->explanation()}});
    }
}

PracticeItem* PracticeItemModel::item(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row).data() : nullptr;
}

bool PracticeItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != ItemSelectedRole)
        return false;
    // A row with no item, because it is out of range or its item was deleted, is ignored, yet the
    // call still reports success.
    if (PracticeItem* practiceItem = item(index.row()))
        practiceItem->setSelected(value.toBool());
    return true;
}

// ---------------------------------------------------------------------------------------------

QmlFacadePractice::QmlFacadePractice(QObject* parent) : QObject(parent)
{
    // The pseudo activity, its state record and its item live until the process ends.
    auto* pseudo = new LmsQuestionActivity(QString::fromLatin1(kPracticeName), QString::fromLatin1(kPracticeName), nullptr);
    // The state record attaches to the pseudo activity; no pointer to it is kept here.
    new edufrmwk::ElementState(pseudo);
    // Given no parent, so the facade does not delete the course item.
    mp_activity = new QmlFacadeCourseItem(pseudo, nullptr);
    mp_model = new PracticeGroupModel(this);
    // Keeps QML from garbage-collecting a model the facade parents.
    QQmlEngine::setObjectOwnership(mp_model, QQmlEngine::CppOwnership);
}

QmlFacadePractice::~QmlFacadePractice()
{
    // data() is null once a catalogue is already gone, and deleting null does nothing.
    delete mp_previousCatalogue.data();
    delete mp_catalogue.data();
}

LmsQuestionActivity* QmlFacadePractice::pseudoActivity() const
{
    // Null if the course item's element is not a question activity.
    return qobject_cast<LmsQuestionActivity*>(mp_activity->element());
}

PracticeGroup* QmlFacadePractice::group(const QString& name) const
{
    for (PracticeGroup* g : m_groups)
        if (g->name() == name)
            return g;
    return nullptr;
}

int QmlFacadePractice::lastPracticePoints() const
{
    // The rating delta is truncated to an int.
    return int(mp_activity->questionContext()->ratingDelta());
}

void QmlFacadePractice::load(const QString& targetGrade, int count, bool selectRecommended)
{
    logEntry();
    // The catalogue before the last one goes now; the last one stays while the UI rebinds.
    delete mp_previousCatalogue.data();
    // The current catalogue becomes the previous one before a new holder replaces it; in the other
    // order the live catalogue would be deleted.
    mp_previousCatalogue = mp_catalogue;
    // Drops only the pointers; the old groups remain owned by the previous holder.
    m_groups.clear();
    auto* holder = new QObject(this);
    mp_catalogue = holder;

    QList<edufrmwk::QuestionRecommendation> recommendations;
    edufrmwk::AnswerMap answers;
    if (edufrmwk::UserSession* session = edufrmwk::FrameworkManager::instance()->getUserSession()) {
        edufrmwk::Database* db = edufrmwk::FrameworkManager::instance()->getDatabase();
        // Without a database the result is RC_FAILED, which trips the assertion, and the answer
        // map stays empty.
        const int rc = db ? db->getAnswers(session->getUserInfo()->id, answers, kRecommendationWindow)
                          : edufrmwk::RC_FAILED;
        TW_ASSERT(rc == 0);
        // With selectRecommended false, or with no session, nothing is recommended; with no
        // session the averages are empty too.
        if (selectRecommended)
            edufrmwk::StatisticsEngine::allocateRecommendations(recommendations, answers, count);
    }
    for (const auto& recommendation : qAsConst(recommendations))
        logDebug("loaded recommendation %s (count=%d)", qPrintable(recommendation.variant.variant()),
                 recommendation.count);

    // The recommended variants behind each preset item, with their averages over the same
    // window the recommendations ranked them by.
    QHash<PracticeItem*, QList<practice::WeakVariant>> behind;
    bool reached = false;
    for (LmsActivityElement* element : edufrmwk::activitiesInOrder(framework()->getCourse())) {
        auto* activity = qobject_cast<LmsExerciseActivity*>(element);
        if (!activity || !inSubject(activity))
            continue;
        LmsModuleElement* subject = activity->getParent();
        LmsModuleElement* grade = subject->getParent();

        PracticeGroup* practiceGroup = group(subject->getName());
        if (!practiceGroup) {
            practiceGroup = new PracticeGroup(subject->getName(), holder);
            m_groups.append(practiceGroup);
        }

        const bool locked = framework()->getState(subject) == StateLocked;
        if (locked)
            logTrace("locked module %s", qPrintable(getCleanPath(subject)));

        // Activities are taken until the target grade has been seen, and every later activity of
        // another grade is skipped. With grades 1, 2, 3 and target "2", grades 1 and 2 are added
        // and grade 3 is not. An empty target keeps all of them. The subject's group is created
        // before this check, so a subject seen only after the target can leave an empty group.
        if (!targetGrade.isEmpty() && grade->getName() == targetGrade) {
            reached = true;
        } else if (reached) {
            logDebug("target grade reached, stopping.");
            continue;
        }

        // Activities of the same kind from different grades map to one item name, so they merge
        // into a single item.
        const QString name = practice::itemName(activity->getName());
        PracticeItem* item = practiceGroup->item(name);
        if (!item) {
            item = new PracticeItem(name, practiceGroup);
            practiceGroup->items().append(item);
        }
        // The lock state comes only from the first activity added to the item.
        if (item->activities().isEmpty())
            item->setLocked(locked);
        // Overwritten each time, so it ends as the grade of the last activity added.
        item->setGrade(grade->getName());
        if (!locked && selectRecommended) {
            const QString path = getCleanPath(activity);
            // Matched by clean path; one activity can match several recommendations, and each adds
            // a weak variant.
            for (const auto& recommendation : qAsConst(recommendations)) {
                if (recommendation.variant.path != path)
                    continue;
                item->setSelected(true);
                practice::WeakVariant weak;
                weak.variant = recommendation.variant.variant();
                weak.label = practice::variantLabel(recommendation.variant.tag, name);
                weak.context = grade->getName();
                // Averaged over the same 20-answer history the recommendations were ranked from.
                weak.average = edufrmwk::StatisticsEngine::variantAverage(answers.value(recommendation.variant));
                behind[item].append(weak);
            }
        }
        item->addActivity(activity);
        logDebug("added practice item: %s - %s (recommended: %s)\n", qPrintable(name), qPrintable(grade->getName()),
                 yesNo(item->selected()));
    }

    for (auto it = behind.cbegin(); it != behind.cend(); ++it) {
        QVariantList shown;
        // Each recommended item shows at most kExplainedVariants (3) of its weakest variants.
        for (const practice::WeakVariant& weak : practice::weakestVariants(it.value(), kExplainedVariants)) {
            shown.append(QVariantMap{{QStringLiteral("variant"), weak.variant},
                                     {QStringLiteral("label"), weak.label},
                                     {QStringLiteral("percent"), weak.percent()},
                                     {QStringLiteral("text"), weak.text()}});
            logDebug("%s: weak variant %s", qPrintable(it.key()->name()), qPrintable(weak.text()));
        }
        it.key()->setWeakVariants(shown);
    }

    // Progress: the mean average outcome of every variant of the item's activities.
    const QMap<QString, double> averages = averageOutcomes(answers);
    logDebug("practice item hierarchy");
    for (PracticeGroup* practiceGroup : qAsConst(m_groups)) {
        logTrace("  %s", qPrintable(practiceGroup->name()));
        for (PracticeItem* item : practiceGroup->items()) {
            double progress = 0.0;
            // Progress is set only when itemProgress succeeds; otherwise the new item keeps 0.0.
            if (practice::itemProgress(item->activities(), averages, progress))
                item->setProgress(progress);
        }
    }

    // Reordering comes after progress and before the models are built, so the models show the
    // final item order.
    arrangeFixedGroups(holder);
    dumpModel();
    rebuildModels(holder);
    emit modelChanged();
    updateStats();
}

void QmlFacadePractice::arrangeFixedGroups(QObject* holder)
{
    for (const QString& name : practice::groupNames()) {
        PracticeGroup* practiceGroup = group(name);
        // A fixed group with no activities is still created, and it stays empty.
        if (!practiceGroup) {
            practiceGroup = new PracticeGroup(name, holder);
            m_groups.append(practiceGroup);
        }
        QList<PracticeItem*> arranged;
        for (const QString& itemName : practice::fixedItemNames(name))
            if (PracticeItem* item = practiceGroup->item(itemName))
                arranged.append(item);
        // Items outside the fixed list leave the group; they stay with this catalogue.
        for (PracticeItem* item : practiceGroup->items())
            if (!arranged.contains(item))
                item->setParent(holder);
        practiceGroup->items() = arranged;
    }
}

void QmlFacadePractice::dumpModel() const
{
    // Skips the whole walk when trace output would be dropped.
    if (!debugWouldLog(LOG_TRACE_LEVEL, tw_log_channel_))
        return;
    logTrace("dumping practice model");
    for (const PracticeGroup* practiceGroup : m_groups)
        for (const PracticeItem* item : practiceGroup->items())
            logTrace(" %-10s | %s | %-20s  (activityCount: %d ; isSelected: %s)", qPrintable(practiceGroup->name()),
                     qPrintable(item->grade()), qPrintable(item->name()), int(item->activities().size()),
                     yesNo(item->selected()));
}

void QmlFacadePractice::rebuildModels(QObject* holder)
{
    // Only the rows go; the old item models stay with the previous catalogue until it is deleted.
    mp_model->clear();
    for (PracticeGroup* practiceGroup : qAsConst(m_groups)) {
        // Parented to the new holder, so each item model goes with its catalogue.
        auto* itemModel = new PracticeItemModel(practiceGroup->items(), holder);
        QQmlEngine::setObjectOwnership(itemModel, QQmlEngine::CppOwnership);
        mp_model->appendValues({{PracticeGroupModel::GroupNameRole, practiceGroup->name()},
                                {PracticeGroupModel::ItemModelRole, QVariant::fromValue(itemModel)}});
        emit itemModel->lengthChanged();
    }
    emit mp_model->lengthChanged();
}

bool QmlFacadePractice::prepare(int count, bool intelligent)
{
    logEntry();
    // intelligent is only logged.
    logTrace("totalQuestionCount=%d intelligent=%d", count, int(intelligent));
    LmsElement* pseudoElement = mp_activity->element();
    TW_ASSERT(pseudoElement);
    LmsQuestionActivity* qa = qobject_cast<LmsQuestionActivity*>(pseudoElement);
    TW_ASSERT(qa);
    if (!qa)
        return false;
    // Each prepare starts from an empty list, replacing the previous run.
    qa->associations().clear();
    prepareAssociations(count, qa->associations());
    dumpAssociations();
    // Loaded after the associations are filled, so the context reads the new run.
    mp_activity->questionContext()->load();
    emit activityChanged();
    return true;
}

void QmlFacadePractice::prepareAssociations(int count, LmsAssociationList& associationList)
{
    QList<PracticeItem*> selected;
    for (PracticeGroup* practiceGroup : qAsConst(m_groups)) {
        for (PracticeItem* item : practiceGroup->items()) {
            if (!item->selected())
                continue;
            logDebug("practice item %s is selected", qPrintable(item->name()));
            selected.append(item);
        }
    }
    // With nothing selected the list stays empty; prepare still reloads and returns true.
    if (selected.isEmpty())
        return;

    const int selectedItemCount = selected.size();
    TW_ASSERT(selectedItemCount);
    const QMap<QString, double> averages = averageOutcomes();
    practice::DrawServices services;
    // Yields values in 0..32767.
    services.random = [] { return int(lmsRandom() % 32768u); };
    services.matches = [](const practice::VariantEntry& entry) {
        LmsQuestionFilter filter;
        filter.setTags(entry.tag);
        filter.setCount(1);
        // Counts the activity's questions that match the tag under a one-question filter.
        return entry.activity->questions().countMatching(&filter);
    };

    for (int k = 0; k < selected.size(); ++k) {
        PracticeItem* item = selected.at(k);
        logDebug("evaluating practice item %s", qPrintable(item->name()));
        const QList<practice::EligibleActivity> eligibleActivities =
            practice::eligibleActivities(item->activities(), averages, &subjectLocked);
        if (eligibleActivities.isEmpty()) {
            // A selection made before its subjects were locked again (a reset) must not end
            // the program.
            logWarn("practice item %s has no unlocked activity; skipping it", qPrintable(item->name()));
            continue;
        }
        const practice::VariantWeightMap variantWeightMap = practice::variantWeights(eligibleActivities);
        if (variantWeightMap.isEmpty()) {
            logWarn("practice item %s has no variant to draw; skipping it", qPrintable(item->name()));
            continue;
        }
        // Shares are computed over every selected item, including those skipped above, so a
        // skipped item's share is not passed to the others here.
        const int questionsToSelect = practice::questionShare(count, selectedItemCount, k);
        const QList<practice::VariantEntry> picks =
            practice::drawVariants(variantWeightMap, questionsToSelect, services);
        for (const practice::VariantEntry& pick : picks) {
            // Each pick becomes one association that asks its activity for a single question with
            // the pick's tag.
            auto* filter = new LmsQuestionFilter;
            filter->setTags(pick.tag);
            filter->setCount(1);
            associationList.append(new LmsQuestionAssociation(pick.activity, filter));
        }
        // Asserts that the list is non-empty after each drawing item.
        TW_ASSERT_MSG(associationList.size(), "associationList.getCount()");
    }
}

void QmlFacadePractice::dumpAssociations() const
{
    if (!debugWouldLog(LOG_TRACE_LEVEL, tw_log_channel_))
        return;
    logTrace("dumping association list");
    const LmsQuestionActivity* qa = pseudoActivity();
    if (!qa)
        return;
    for (const LmsQuestionAssociation* association : qa->associations())
        logTrace(" %s@%s (%d)", qPrintable(getCleanPath(association->source())),
                 qPrintable(association->filter()->tags().join(QLatin1Char(','))), association->filter()->count());
}

void QmlFacadePractice::updateStats()
{
    logEntry();
    // Reset first, so a missing session or database leaves zeros and an invalid date.
    m_totalSessions = 0;
    m_totalSkillPoints = 0;
    m_lastPracticeDate = QDate();
    edufrmwk::UserSession* session = edufrmwk::FrameworkManager::instance()->getUserSession();
    edufrmwk::Database* db = edufrmwk::FrameworkManager::instance()->getDatabase();
    if (session && db) {
        QList<edufrmwk::RatingRecord> ratings;
        const int ret = db->getRatings(session->getUserInfo()->id, ratings);
        TW_ASSERT(ret == 0);
        if (ret == 0 && !ratings.isEmpty()) {
            // Stored oldest first.
            m_totalSkillPoints = ratings.last().rating;
            // Walks newest first, so the first practice record found gives the last practice date,
            // and every practice record is counted.
            for (auto it = ratings.crbegin(); it != ratings.crend(); ++it) {
                if (!it->practice)
                    continue;
                if (m_totalSessions == 0)
                    m_lastPracticeDate = it->timestamp.date();
                ++m_totalSessions;
            }
        }
    }
    // Emitted even when nothing could be read.
    emit statsChanged();
}
