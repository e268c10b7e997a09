/*
 * Keeps the learner's place in a course tree of root, grades, subjects and activities. Each
 * element's ElementState record holds its progress: loaded or seeded from the store at login,
 * written back on each change. setUserSession loads the states inside one ChangeBatch, unlocks the
 * first grade and picks the current activity; setElementState saves a change and, on completion,
 * propagateCompletion completes parents or unlocks the next sibling. getNextActivity recommends
 * the next activity by searching only Unlocked elements, widening from the current subject
 * outward. Observers hear of course, session, module and activity changes through notify, filtered
 * by their flags.
 */
#include "framework/FrameworkModel.h"

#include "debug/Debugging.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkManager.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"

#include <vector>

TW_LOG_CHANNEL("fmwk");

namespace edufrmwk {

namespace {

QByteArray pathText(const LmsElement* element)
{
    return getCleanPath(element).toUtf8();
}

// The clean path of `element` below `module`'s: "lesson" for "grade_6/rhythm/lesson" in
// "grade_6/rhythm"; the whole clean path when it does not lie below.
QByteArray pathTextBelow(const LmsElement* module, const LmsElement* element)
{
    const QString path = getCleanPath(element);
    const QString prefix = getCleanPath(module) + QLatin1Char('/');
    return (path.startsWith(prefix) ? path.mid(prefix.size()) : path).toUtf8();
}

const LmsModuleElement* asModule(const LmsElement* element)
{
    // Null for a null element or any non-module, so callers can test and cast in one if.
    if (!element || element->getElementType() != LmsElement::ElementTypeModule)
        return nullptr;
    return static_cast<const LmsModuleElement*>(element);
}

} // namespace

// Depth-first preorder with an explicit stack; children are pushed in reverse so that the first
// child is popped first, giving the course's list order. Any element that is not an activity is
// read as a module. For root → [m1 → [a1, a2], a3] the result is a1, a2, a3.
QList<LmsActivityElement*> activitiesInOrder(const LmsElement* root)
{
    QList<LmsActivityElement*> list;
    std::vector<const LmsElement*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        const LmsElement* element = stack.back();
        stack.pop_back();
        if (element->getElementType() == LmsElement::ElementTypeActivity) {
            // The walk reads the tree through const pointers, while callers get mutable
            // activities, hence the const_cast.
            list.append(static_cast<LmsActivityElement*>(const_cast<LmsElement*>(element)));
            continue;
        }
        const auto& children = static_cast<const LmsModuleElement*>(element)->getElementList();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.push_back(children.at(i));
    }
    return list;
}

bool isTestActivity(const LmsElement* element)
{
    // False for null, for modules and for activities of any other type.
    return element && element->getElementType() == LmsElement::ElementTypeActivity
           && static_cast<const LmsActivityElement*>(element)->getActivityType() == LmsActivityElement::ActivityTypeTest;
}

// ---------------------------------------------------------------------------------------------

FrameworkModel::Observer::Observer(const QString& name_, int flags_) : name(name_), flags(flags_)
{
    TW_ASSERT(!name.isEmpty() && "name");
    TW_ASSERT(flags && "flags");
}

FrameworkModel* FrameworkModel::instance()
{
    static auto* model = new FrameworkModel(FrameworkManager::instance()->getDatabase());
    return model;
}

FrameworkModel::FrameworkModel(Database* database) : mp_database(database) {}

void FrameworkModel::notify(int what)
{
    // An observer may remove itself while being told.
    const std::set<Observer*> observers = m_observers;
    for (Observer* observer : observers) {
        // The count check also skips an observer that an earlier callback in the same pass
        // removed.
        if ((observer->flags & what) && m_observers.count(observer))
            observer->notify(this, what);
    }
}

void FrameworkModel::addObserver(Observer* observer)
{
    // A null observer is ignored; adding one twice keeps a single entry in the set.
    if (observer)
        m_observers.insert(observer);
}

void FrameworkModel::removeObserver(Observer* observer)
{
    m_observers.erase(observer);
}

int FrameworkModel::userId() const
{
    // Without a session the id is 0, and any row written then falls under user 0.
    TW_ASSERT(mp_userSession);
    if (!mp_userSession || !mp_userSession->getUserInfo())
        return 0;
    return mp_userSession->getUserInfo()->id;
}

void FrameworkModel::setCourse(LmsCourse* course)
{
    // One course per model: any later call is ignored.
    TW_ASSERT(!mp_lmsCourse);
    if (mp_lmsCourse)
        return;
    mp_lmsCourse = course;
    notify(NotifyCourse);
}

// Walks the whole course, root included, in the order of activitiesInOrder. An element for which
// getElementState does not return RC_OK is seeded as Locked and saved, so a first login writes one
// row per element; a stored number becomes an ElementStateValue unchecked.
void FrameworkModel::loadElementStates()
{
    const int user = userId();
    std::vector<LmsElement*> stack{mp_lmsCourse};
    while (!stack.empty()) {
        LmsElement* element = stack.back();
        stack.pop_back();
        const QString path = getCleanPath(element);
        int stored = StateInvalid;
        int rc = mp_database->getElementState(user, path, stored);
        if (rc != RC_OK) {
            stored = StateLocked;
            rc = mp_database->saveElementState(user, path, StateLocked);
            TW_ASSERT(rc == RC_OK);
        }
        ElementState* record = ElementState::of(element);
        TW_ASSERT_MSG(record, "element without a state record");
        if (record)
            record->setState(ElementStateValue(stored));
        if (const LmsModuleElement* module = asModule(element)) {
            const auto& children = module->getElementList();
            for (int i = children.size() - 1; i >= 0; --i)
                stack.push_back(children.at(i));
        }
    }
}

void FrameworkModel::setUserSession(UserSession* session)
{
    logTrace("session=%p", static_cast<void*>(session));
    // The framework manager owns the session; a replaced one is simply forgotten.
    mp_userSession = session;
    // Clears the previous learner's module and activity so that getCurrentActivity below reads the
    // new learner's selection from the store.
    mp_module = nullptr;
    mp_activity = nullptr;

    if (!mp_userSession || !mp_lmsCourse || !mp_database) {
        // Without a course there is no progress to load (only tests log in without one).
        logWarn("no course or store yet: element states not loaded");
        notify(NotifyUserSession);
        return;
    }

    {
        // A first login stores a row for every element of the course: one write of the file
        // for all of them instead of one per row.
        ChangeBatch batch(mp_database);
        loadElementStates();
        // Only the course's first child is opened, and only when it is a module; unlockModule
        // leaves a grade that is not Locked alone, so later logins change nothing here.
        if (!mp_lmsCourse->getElementList().isEmpty())
            if (LmsModuleElement* firstGrade = const_cast<LmsModuleElement*>(asModule(mp_lmsCourse->getElementList().first())))
                unlockModule(firstGrade);
        // If the commit fails, none of the seeded rows is written, while the in-memory records
        // keep the states loaded above.
        const int rc = batch.commit();
        TW_ASSERT(rc == RC_OK);
    }
    TW_ASSERT(mp_lmsCourse->getElementList().size() > 0);
    if (mp_lmsCourse->getElementList().isEmpty()) {
        notify(NotifyUserSession);
        return;
    }

    // A stored selection wins; otherwise the first Unlocked activity over every grade becomes
    // current, with its parent as the module.
    if (!getCurrentActivity()) {
        LmsActivityElement* activity = searchGrades(mp_lmsCourse, 0, mp_lmsCourse->getElementList().size());
        if (activity) {
            mp_module = activity->getParent();
            notify(NotifyModule);
            // Saves the activity as the selected element, so the next login restores it; the
            // module is already set, so only NotifyActivity follows.
            setCurrentActivity(activity);
            // The module's path, then the activity's below it: the path once.
            logInfo("setting initial activity to %s/%s", pathText(mp_module).constData(),
                    pathTextBelow(mp_module, activity).constData());
        } else {
            logFatal("cannot set initial recommended activity");
        }
    }
    notify(NotifyUserSession);
}

void FrameworkModel::setCurrentModule(LmsModuleElement* module)
{
    // Unlike setCurrentActivity, nothing is written to the store.
    mp_module = module;
    notify(NotifyModule);
}

void FrameworkModel::setCurrentActivity(LmsActivityElement* activity)
{
    TW_ASSERT(activity);
    if (!activity)
        return;
    mp_activity = activity;
    logInfo("saving current activity: %s", pathText(activity).constData());
    // Saved at once; with no store rc is RC_FAILED, reported only by the assertion.
    const int rc = mp_database ? mp_database->setSelectedElement(userId(), getCleanPath(activity)) : RC_FAILED;
    TW_ASSERT(rc == RC_OK);
    // Moving to an activity in another module moves the current module with it, so NotifyModule is
    // sent before NotifyActivity.
    if (activity->getParent() != mp_module) {
        mp_module = activity->getParent();
        notify(NotifyModule);
    }
    notify(NotifyActivity);
}

// Restores the selection lazily: the first call after a login reads the selected path and looks it
// up in the tree, and later calls return the cached activity. When the path no longer names an
// activity, getNextActivity of the course's first activity is taken instead, and that fallback is
// not saved.
LmsActivityElement* FrameworkModel::getCurrentActivity()
{
    if (mp_activity)
        return mp_activity;
    if (!mp_database || !mp_userSession || !mp_lmsCourse)
        return nullptr;
    const QString selected = mp_database->getSelectedElement(userId());
    logInfo("loading current activity: %s", selected.toUtf8().constData());
    if (selected.isEmpty())
        return nullptr;

    LmsElement* element = findElementByCleanPath(mp_lmsCourse, selected);
    if (element && element->getElementType() == LmsElement::ElementTypeActivity) {
        mp_activity = static_cast<LmsActivityElement*>(element);
    } else {
        logWarn("looks like %s has disappeared; perhaps the content was updated?", selected.toUtf8().constData());
        const QList<LmsActivityElement*> all = activitiesInOrder(mp_lmsCourse);
        if (!all.isEmpty())
            mp_activity = getNextActivity(all.first());
        TW_ASSERT(mp_activity);
        if (!mp_activity)
            return nullptr;
    }
    mp_module = mp_activity->getParent();
    return mp_activity;
}

ElementStateValue FrameworkModel::getState(const LmsElement* element) const
{
    const ElementState* record = ElementState::of(element);
    TW_ASSERT_MSG(record, "element without a state record");
    // StateInvalid when the element has no record.
    return record ? record->getState() : StateInvalid;
}

void FrameworkModel::setElementState(LmsElement* element, ElementStateValue value)
{
    ElementState* record = ElementState::of(element);
    TW_ASSERT_MSG(record, "element without a state record");
    if (!record)
        return;
    logDebug("state change (%s) : %s\n", pathText(element).constData(), stateToString(value).toUtf8().constData());
    // An unchanged value writes nothing and does not propagate, so completing an element twice
    // cannot cascade up the tree again.
    if (record->getState() == value)
        return;
    // The store is written first; the record takes the new value whatever rc says.
    const int rc = mp_database ? mp_database->saveElementState(userId(), getCleanPath(element), value) : RC_FAILED;
    record->setState(value);
    TW_ASSERT(rc == RC_OK);
    // Completion cascades: a parent completed by propagateCompletion comes back through here and
    // propagates in turn, up to the root.
    if (value == StateCompleted)
        propagateCompletion(element);
}

// Three cases: a completed test completes its parent outright; if every sibling is Completed, the
// parent completes; otherwise the next sibling is opened. With m1 = [a1 Completed, a2, a3 Locked],
// completing a2 unlocks a3; had a3 already been Completed, m1 would complete instead.
void FrameworkModel::propagateCompletion(LmsElement* element)
{
    LmsModuleElement* parent = element->getParent();
    if (!parent)
        return;
    if (isTestActivity(element)) {
        setElementState(parent, StateCompleted);
        return;
    }
    const auto& siblings = parent->getElementList();
    bool allCompleted = true;
    for (const LmsElement* sibling : siblings) {
        if (getState(sibling) != StateCompleted) {
            allCompleted = false;
            break;
        }
    }
    if (allCompleted) {
        setElementState(parent, StateCompleted);
        return;
    }
    const int j = siblings.indexOf(element);
    // The last sibling (or one not found) has nothing after it to open.
    if (j < 0 || j == siblings.size() - 1)
        return;
    LmsElement* next = siblings.at(j + 1);
    // Below a grade the next sibling is just unlocked if it is Locked; at the top level, where the
    // parent is the root, the next grade is opened through unlockModule along with its subjects.
    if (parent->getParent()) {
        if (getState(next) == StateLocked)
            setElementState(next, StateUnlocked);
    } else if (next->getElementType() == LmsElement::ElementTypeModule) {
        unlockModule(static_cast<LmsModuleElement*>(next));
    }
}

// Opens a Locked grade: each child module that has children is unlocked together with its first
// child. Activities held directly by the grade and empty child modules stay as they are. A grade
// that is not Locked is left untouched, so this acts at most once per grade.
void FrameworkModel::unlockModule(LmsModuleElement* module)
{
    if (!module || getState(module) != StateLocked)
        return;
    for (LmsElement* child : module->getElementList()) {
        if (child->getElementType() != LmsElement::ElementTypeModule || !child->hasChildren())
            continue;
        auto* childModule = static_cast<LmsModuleElement*>(child);
        setElementState(childModule, StateUnlocked);
        setElementState(childModule->getElementList().first(), StateUnlocked);
    }
    // The grade itself is unlocked last, after its subjects.
    setElementState(module, StateUnlocked);
}

// Counts only activities anywhere below the module; modules themselves never count.
int FrameworkModel::countCompleted(const LmsModuleElement* module) const
{
    int count = 0;
    for (const LmsActivityElement* activity : activitiesInOrder(module))
        if (getState(activity) == StateCompleted)
            ++count;
    return count;
}

int FrameworkModel::saveRating(bool isPractice)
{
    // Its own engine when one was set, otherwise the singleton manager's.
    StatisticsEngine* engine = mp_statistics ? mp_statistics : FrameworkManager::instance()->getStatisticsEngine();
    TW_ASSERT(engine);
    TW_ASSERT(mp_database);
    if (!engine || !mp_database)
        return RC_FAILED;
    // The rating is computed from the store's current answers when it is saved.
    const int rating = engine->computeRating();
    return mp_database->saveRating(userId(), rating, isPractice);
}

// ---------------------------------------------------------------------------------------------
// Searches: only elements exactly StateUnlocked are taken, children [from, to) in list order.

LmsActivityElement* FrameworkModel::firstUnlockedActivity(const LmsModuleElement* subject, int from, int to) const
{
    const auto& children = subject->getElementList();
    // The bounds are clamped, so a range outside the list gives an empty scan; modules and
    // non-Unlocked activities are passed over.
    for (int i = qMax(0, from); i < qMin(to, children.size()); ++i) {
        LmsElement* child = children.at(i);
        if (child->getElementType() == LmsElement::ElementTypeActivity && getState(child) == StateUnlocked)
            return static_cast<LmsActivityElement*>(child);
    }
    return nullptr;
}

// An Unlocked activity held directly by the grade is taken at once; an Unlocked subject yields its
// first Unlocked activity, and a subject with none lets the scan go on.
LmsActivityElement* FrameworkModel::searchSubjects(const LmsModuleElement* grade, int from, int to) const
{
    const auto& children = grade->getElementList();
    for (int i = qMax(0, from); i < qMin(to, children.size()); ++i) {
        LmsElement* child = children.at(i);
        if (getState(child) != StateUnlocked)
            continue;
        if (child->getElementType() == LmsElement::ElementTypeActivity)
            return static_cast<LmsActivityElement*>(child);
        const auto* subject = static_cast<const LmsModuleElement*>(child);
        if (LmsActivityElement* found = firstUnlockedActivity(subject, 0, subject->getElementList().size()))
            return found;
    }
    return nullptr;
}

// The first grade, in the given range, that is Unlocked and holds an Unlocked activity reachable
// through searchSubjects decides the result.
LmsActivityElement* FrameworkModel::searchGrades(const LmsModuleElement* root, int from, int to) const
{
    const auto& children = root->getElementList();
    for (int i = qMax(0, from); i < qMin(to, children.size()); ++i) {
        LmsElement* grade = children.at(i);
        if (getState(grade) != StateUnlocked)
            continue;
        TW_ASSERT(grade->getElementType() == LmsElement::ElementTypeModule);
        if (grade->getElementType() != LmsElement::ElementTypeModule)
            continue;
        const auto* gradeModule = static_cast<const LmsModuleElement*>(grade);
        if (LmsActivityElement* found = searchSubjects(gradeModule, 0, gradeModule->getElementList().size()))
            return found;
    }
    return nullptr;
}

// The last fallback: the next activity in course order, wrapping to the first after the last one
// or when `from` is not found. With a1, a2, a3, a3 gives a1 and a1 gives a2.
LmsActivityElement* FrameworkModel::sequentialActivity(LmsActivityElement* from) const
{
    logInfo("finished all content!");
    const QList<LmsActivityElement*> all = activitiesInOrder(mp_lmsCourse);
    const int i = all.indexOf(from);
    TW_ASSERT((i != -1) && "current activity not found in the course?!");
    if (all.isEmpty())
        return nullptr;
    if (i == -1 || i == all.size() - 1) {
        logInfo("going back to the first activity");
        return all.first();
    }
    logInfo("going to the next sequential activity");
    return all.at(i + 1);
}

// The search widens step by step: later activities of the current subject, later subjects of its
// grade, earlier subjects, later grades, every grade, and finally course order. An activity held
// directly by a grade searches only the later grades before falling back to course order.
LmsActivityElement* FrameworkModel::getNextActivity(LmsActivityElement* from)
{
    logEntry();
    TW_ASSERT(from);
    if (!from)
        return nullptr;
    LmsModuleElement* parent = from->getParent();
    TW_ASSERT(parent);
    if (!parent)
        return nullptr;

    // The parent's parent is the root, so the activity sits directly in a grade (root → grade →
    // activity).
    if (parent->getParent() && !parent->getParent()->getParent()) {
        // Held directly by a grade: only the later grades are searched.
        const LmsModuleElement* gradeModule = parent;
        const LmsModuleElement* rootModule = parent->getParent();
        TW_ASSERT(gradeModule);
        TW_ASSERT(rootModule);
        const int gradeIndex = rootModule->indexOf(gradeModule);
        TW_ASSERT(gradeIndex != -1);
        if (gradeIndex != -1) {
            if (LmsActivityElement* found = searchGrades(rootModule, gradeIndex + 1, rootModule->getElementList().size()))
                return found;
        }
        return sequentialActivity(from);
    }

    const LmsModuleElement* subjectModule = parent;
    const LmsModuleElement* gradeModule = subjectModule->getParent();
    const LmsModuleElement* rootModule = gradeModule ? gradeModule->getParent() : nullptr;
    TW_ASSERT(subjectModule);
    TW_ASSERT(gradeModule);
    TW_ASSERT(rootModule);
    // A tree shallower than root → grade → subject → activity goes straight to course order.
    if (!gradeModule || !rootModule)
        return sequentialActivity(from);

    const int activityIndex = subjectModule->indexOf(from);
    TW_ASSERT(activityIndex != -1);
    if (LmsActivityElement* found = firstUnlockedActivity(subjectModule, activityIndex + 1, subjectModule->getElementList().size()))
        return found;

    const int subjectIndex = gradeModule->indexOf(subjectModule);
    TW_ASSERT(subjectIndex != -1);
    LmsActivityElement* later = searchSubjects(gradeModule, subjectIndex + 1, gradeModule->getElementList().size());
    // For subjects [s1, s2, s3] with the current activity in s2: if the one found in s3 is a test
    // while s1 still has an Unlocked activity, s1's is returned.
    if (later) {
        if (!isTestActivity(later))
            return later;
        // A test further on waits while an earlier subject still has something open.
        LmsActivityElement* earlier = searchSubjects(gradeModule, 0, subjectIndex);
        return earlier ? earlier : later;
    }
    if (LmsActivityElement* earlier = searchSubjects(gradeModule, 0, subjectIndex))
        return earlier;

    const int gradeIndex = rootModule->indexOf(gradeModule);
    TW_ASSERT(gradeIndex != -1);
    if (LmsActivityElement* found = searchGrades(rootModule, gradeIndex + 1, rootModule->getElementList().size()))
        return found;

    // This pass also covers earlier grades and the current one.
    logWarn("resorting to global search for next activity.  something went wrong?");
    if (LmsActivityElement* found = searchGrades(rootModule, 0, rootModule->getElementList().size()))
        return found;
    return sequentialActivity(from);
}

} // namespace edufrmwk
