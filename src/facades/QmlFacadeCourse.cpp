/*
 * Builds and serves the course facade. QmlFacadeCourse::initialize walks the framework's course
 * once and creates one QmlFacadeCourseItem per module and activity, kept in a pre-order list and
 * in an element-to-item hash. QmlFacadeCourseModel shows the same tree to views, with the root
 * item standing behind the invalid index. Items store no progress of their own: state and the
 * current flag are read from the framework on every access. Navigation and progression methods
 * write to the framework and then call updateState. updateState recomputes the indicators and
 * compares each item with a stored snapshot, so only items that read differently emit stateChanged
 * and a model dataChanged.
 */
#include "facades/QmlFacadeCourse.h"

#include "debug/Debugging.h"
#include "facades/FrameworkCall.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"

#include <QDebug>
#include <QDir>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>

#include <cstdio>
#include <vector>

TW_LOG_CHANNEL("qml-course");

namespace {

// Reserved element names. typeOf checks them before the activity type, so an activity with one of
// these names becomes Practice or EndOfCourse whatever its activity type.
const char* const kPracticeName = "#practice#";
const char* const kEndOfCourseName = "#endofcourse#";

edufrmwk::FrameworkModel* framework()
{
    return edufrmwk::FrameworkModel::instance();
}

// Returns UTF-8 bytes so that constData() can feed the printf-style log calls. The temporary lives
// until the end of the full log expression.
QByteArray cleanPathText(const LmsElement* element)
{
    return getCleanPath(element).toUtf8();
}

LmsModuleElement* asModule(LmsElement* element)
{
    // A null element yields null, as does any element that is not a module, so callers can test
    // and cast in one step.
    if (!element || element->getElementType() != LmsElement::ElementTypeModule)
        return nullptr;
    return static_cast<LmsModuleElement*>(element);
}

LmsActivityElement* asActivity(LmsElement* element)
{
    if (!element || element->getElementType() != LmsElement::ElementTypeActivity)
        return nullptr;
    return static_cast<LmsActivityElement*>(element);
}

// The grades: the modules directly below the course root, in course order.
QList<LmsModuleElement*> gradesOf(const LmsCourse* course)
{
    QList<LmsModuleElement*> grades;
    if (!course)
        return grades;
    for (LmsElement* child : course->getElementList())
        if (LmsModuleElement* module = asModule(child))
            grades.append(module);
    return grades;
}

// The course path of the tree holding `element` (":/" or the course directory); a detached
// element (the practice activity) takes the framework's course.
QString coursePathOf(const LmsElement* element)
{
    // Precondition: element is not null. The loop climbs to the top of whatever tree holds the
    // element, which may be a detached subtree rather than the course.
    const LmsElement* root = element;
    while (root->getParent())
        root = root->getParent();
    if (const auto* course = qobject_cast<const LmsCourse*>(root))
        return course->getPath(false);
    if (const LmsCourse* course = framework()->getCourse())
        return course->getPath(false);
    return QString();
}

int setFrameworkState(LmsElement* element, ElementStateValue value)
{
    return facades::frameworkCall(tw_log_channel_, "setElementState",
                                  [&] { return framework()->setElementState(element, value); });
}

void setFrameworkCurrentActivity(LmsActivityElement* activity)
{
    facades::frameworkCall(tw_log_channel_, "setCurrentActivity",
                           [&] { return framework()->setCurrentActivity(activity); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// QmlFacadeCourseItem

QmlFacadeCourseItem::QmlFacadeCourseItem(LmsElement* element, QmlFacadeCourseItem* parentItem)
    : QObject(parentItem), mp_parentItem(parentItem), mp_element(element)
{
    // Items belong to the tree (or to the facade that made them), never to the UI's collector.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // The item joins its parent's child list as it is built, so buildItems' creation order is the
    // child order that row() and the model report.
    if (parentItem)
        parentItem->m_childItems.append(this);
    // The type must be set before pagePath, which adds "page.qml" for every type except Module.
    m_type = typeOf(element);
    // qobject_cast leaves this null for modules and other non-question elements, and the question
    // context is created with null then.
    LmsQuestionActivity* activity = qobject_cast<LmsQuestionActivity*>(element);
    mp_questionContext = new QmlFacadeQuestionContext(this, activity);
    m_fsPath = pagePath(element, m_type);
}

QmlFacadeCourseItem::~QmlFacadeCourseItem()
{
    if (mp_parentItem)
        mp_parentItem->m_childItems.removeAll(this);
    // Iterates over a copy. Each child's parent pointer is cleared first, so the child's
    // destructor does not try to remove itself from this item's list.
    const QList<QmlFacadeCourseItem*> children = m_childItems;
    for (QmlFacadeCourseItem* child : children) {
        child->mp_parentItem = nullptr;
        delete child;
    }
    TW_ASSERT_MSG(false, "course item being destroyed unexpectedly");
}

QmlFacadeCourseItem::Type QmlFacadeCourseItem::typeOf(const LmsElement* element)
{
    TW_ASSERT_MSG(element, "element");
    // Null returns UnknownType after the assertion, so release builds still get a defined value.
    if (!element)
        return UnknownType;
    if (element->getElementType() == LmsElement::ElementTypeModule)
        return Module;
    if (element->getElementType() != LmsElement::ElementTypeActivity) {
        TW_ASSERT_MSG(false, "unexpected element type (not module or activity)");
        return UnknownType;
    }
    if (element->getName() == QLatin1String(kPracticeName))
        return Practice;
    if (element->getName() == QLatin1String(kEndOfCourseName))
        return EndOfCourse;
    const auto activityType = static_cast<const LmsActivityElement*>(element)->getActivityType();
    switch (activityType) {
    case LmsActivityElement::ActivityTypeLearning: return Learning;
    case LmsActivityElement::ActivityTypeExercise: return Exercise;
    case LmsActivityElement::ActivityTypeTest: return Test;
    default: break;
    }
    // Reached for any activity type other than learning, exercise and test.
    logFatal("unexpected element type (%d)", int(activityType));
    TW_ASSERT_MSG(false, "unexpected element type");
    return UnknownType;
}

QString QmlFacadeCourseItem::pagePath(const LmsElement* element, Type type)
{
    if (!element)
        return QString();
    const QString separator = QString(QDir::separator());
    // For a course at ":/course" and an activity whose relative path is "g1/a2", on a platform
    // whose separator is '/', this gives ":/course/g1/a2/page.qml". A module instead ends in
    // "g1/".
    QString path = coursePathOf(element) + separator + element->getPath(true) + separator;
    if (type != Module)
        path += QStringLiteral("page.qml");
    // Resource paths must use forward slashes, so any native backslash separators are replaced.
    // Every other path is turned into a local-file URL for the UI.
    if (path.startsWith(QLatin1Char(':')))
        return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl::fromLocalFile(path).toString();
}

QString QmlFacadeCourseItem::name() const
{
    return mp_element ? mp_element->getName() : QString();
}

namespace {

// Count and at callbacks for the QML list. list->object is the item that children() passed as the
// list's owner.
int childItemCount(QQmlListProperty<QmlFacadeCourseItem>* list)
{
    return static_cast<QmlFacadeCourseItem*>(list->object)->childCount();
}

QmlFacadeCourseItem* childItemAt(QQmlListProperty<QmlFacadeCourseItem>* list, int index)
{
    const auto& children = static_cast<QmlFacadeCourseItem*>(list->object)->childItems();
    return index >= 0 && index < children.size() ? children.at(index) : nullptr;
}

} // namespace

QQmlListProperty<QmlFacadeCourseItem> QmlFacadeCourseItem::children()
{
    // No append function is given, so QML can read the children but cannot add to them.
    return QQmlListProperty<QmlFacadeCourseItem>(this, nullptr, &childItemCount, &childItemAt);
}

QmlFacadeCourseItem::State QmlFacadeCourseItem::state() const
{
    // The framework's state value is cast straight into State, so the two enumerations must keep
    // the same numbering.
    return State(framework()->getState(mp_element));
}

void QmlFacadeCourseItem::setState(State value)
{
    // The framework is written first, then the snapshot is refreshed so that announceChangedItems
    // does not announce this item a second time. stateChanged is emitted here, and the course is
    // refreshed last so that any other items progression touched are announced too.
    logDebug("%s: %s", cleanPathText(mp_element).constData(), qPrintable(stateToString(value)));
    setFrameworkState(mp_element, ElementStateValue(value));
    QmlFacadeCourse* course = QmlFacadeCourse::instance();
    course->rememberItemState(this);
    emit stateChanged();
    course->updateState();
}

bool QmlFacadeCourseItem::isCurrent() const
{
    // Walks from the current activity up through its ancestors. A module, and the root, count as
    // current when they contain the current activity.
    const LmsElement* current = framework()->getCurrentActivity();
    for (; current; current = current->getParent())
        if (current == mp_element)
            return true;
    return false;
}

QmlFacadeCourseItem* QmlFacadeCourseItem::child(int row) const
{
    TW_ASSERT(m_childItems.length() > row);
    // Out-of-range rows, including negative ones, return null.
    if (row < 0 || row >= m_childItems.length())
        return nullptr;
    QmlFacadeCourseItem* item = m_childItems.at(row);
    TW_ASSERT(item);
    if (item)
        TW_ASSERT(item->fsPath().length());
    return item;
}

int QmlFacadeCourseItem::row() const
{
    // Linear search in the parent's children.
    return mp_parentItem ? mp_parentItem->m_childItems.indexOf(const_cast<QmlFacadeCourseItem*>(this)) : -1;
}

// ---------------------------------------------------------------------------------------------
// QmlFacadeCourseModel

QmlFacadeCourseModel::QmlFacadeCourseModel(QmlFacadeCourseItem* rootItem, QObject* parent)
    : QAbstractItemModel(parent), mp_rootItem(rootItem)
{
}

QmlFacadeCourseItem* QmlFacadeCourseModel::itemOf(const QModelIndex& idx) const
{
    // The invalid index stands for the root item. rowCount and index therefore treat a top-level
    // request as one about the root's children.
    return idx.isValid() ? static_cast<QmlFacadeCourseItem*>(idx.internalPointer()) : mp_rootItem;
}

int QmlFacadeCourseModel::columnCount(const QModelIndex&) const
{
    return 1;
}

int QmlFacadeCourseModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as tree models expect.
    if (parent.column() > 0)
        return 0;
    const QmlFacadeCourseItem* item = itemOf(parent);
    return item ? item->childCount() : 0;
}

QModelIndex QmlFacadeCourseModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const QmlFacadeCourseItem* parentItem = itemOf(parent);
    QmlFacadeCourseItem* child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QmlFacadeCourseModel::parent(const QModelIndex& idx) const
{
    if (!idx.isValid())
        return QModelIndex();
    QmlFacadeCourseItem* parentItem = itemOf(idx)->parentItem();
    // Children of the root report the invalid index as their parent, matching how itemOf maps that
    // index back to the root.
    if (!parentItem || parentItem == mp_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

QVariant QmlFacadeCourseModel::data(const QModelIndex& idx, int role) const
{
    if (!idx.isValid())
        return QVariant();
    const QmlFacadeCourseItem* item = itemOf(idx);
    switch (role) {
    case NameRole: return item->name();
    case DescriptionRole: return item->description();
    case ItemStateRole: return int(item->state());
    case ItemIsCurrentRole: return item->isCurrent();
    case ItemIsLeafRole: return item->childCount() == 0;
    default: return QVariant();
    }
}

Qt::ItemFlags QmlFacadeCourseModel::flags(const QModelIndex& idx) const
{
    if (!idx.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant QmlFacadeCourseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 0 ? QStringLiteral("zero") : QStringLiteral("one");
    return QVariant();
}

QHash<int, QByteArray> QmlFacadeCourseModel::roleNames() const
{
    return {{NameRole, "name"},
            {DescriptionRole, "description"},
            {ItemStateRole, "itemState"},
            {ItemIsCurrentRole, "itemIsCurrent"},
            {ItemIsLeafRole, "itemIsLeaf"}};
}

QmlFacadeCourseItem* QmlFacadeCourseModel::getItemByIndex(const QModelIndex& idx) const
{
    return idx.isValid() ? itemOf(idx) : nullptr;
}

QModelIndex QmlFacadeCourseModel::getIndexByItem(QmlFacadeCourseItem* item) const
{
    // Collects the row of each ancestor from the item up to the root, then descends through
    // index(). For example, the third activity of the first grade gives rows [0, 2].
    QList<int> rows;
    for (const QmlFacadeCourseItem* at = item; at && at != mp_rootItem; at = at->parentItem()) {
        const int r = at->row();
        if (r < 0)
            return QModelIndex(); // not in this tree
        rows.prepend(r);
    }
    QModelIndex idx;
    for (int r : rows)
        idx = index(r, 0, idx);
    return idx;
}

QVariantMap QmlFacadeCourseModel::get(const QModelIndex& idx) const
{
    QVariantMap map;
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromUtf8(it.value()), data(idx, it.key()));
    return map;
}

QModelIndex QmlFacadeCourseModel::itemToIndex(QmlFacadeCourseItem* item) const
{
    return getIndexByItem(item);
}

QModelIndex QmlFacadeCourseModel::currentModuleIndex() const
{
    return getIndexByItem(QmlFacadeCourse::instance()->currentModule());
}

void QmlFacadeCourseModel::printIndex(const QModelIndex& idx) const
{
    for (QModelIndex at = idx; at.isValid(); at = at.parent()) {
    }
}

void QmlFacadeCourseModel::printPath(const QModelIndex& idx) const
{
    qDebug() << idx;
}

void QmlFacadeCourseModel::itemChanged(QmlFacadeCourseItem* item)
{
    const QModelIndex idx = getIndexByItem(item);
    // Only the state and current roles are announced. Name, description and leaf status never
    // change after the tree is built.
    if (idx.isValid())
        emit dataChanged(idx, idx, {ItemStateRole, ItemIsCurrentRole});
}

// ---------------------------------------------------------------------------------------------
// QmlFacadeCourse

QmlFacadeCourse* QmlFacadeCourse::instance()
{
    // The local static is initialized once, on first call, and C++ makes that initialization
    // thread-safe. C++ ownership keeps the QML engine from deleting the facade.
    static QmlFacadeCourse* const course = [] {
        auto* c = new QmlFacadeCourse;
        QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
        return c;
    }();
    return course;
}

void QmlFacadeCourse::initialize()
{
    logEntry();
    // A second call is ignored, because rebuilding would duplicate items in m_items and
    // m_itemOrder.
    if (mp_rootItem) {
        logWarn("course facade already built");
        return;
    }
    logInfo("building qml course facade...");
    LmsCourse* course = framework()->getCourse();
    TW_ASSERT_MSG(course, "no course to build the facade on");
    if (!course)
        return;

    // The root item has no parent item, so it has no row, and setCurrentActivity refuses it.
    mp_rootItem = new QmlFacadeCourseItem(course, nullptr);
    m_items.insert(course, mp_rootItem);
    m_itemOrder.append(mp_rootItem);
    buildItems(course, mp_rootItem, 0);

    LmsActivityElement* activity = framework()->getCurrentActivity();
    LmsModuleElement* module = framework()->getCurrentModule();
    // The framework's current elements are mapped to items only after the whole tree is built,
    // since itemFor looks them up in m_items.
    mp_currentActivity = activity ? itemFor(activity) : nullptr;
    mp_currentModule = module ? itemFor(module) : nullptr;

    mp_model = new QmlFacadeCourseModel(mp_rootItem, this);
    // Pages may already be bound to the empty facade (the classroom edition logs in later).
    emit rootItemChanged();
    emit modelChanged();
    emit currentModuleChanged();
    emit currentActivityChanged();
    // The first updateState finds no snapshots yet, so it only records every item's state without
    // emitting per-item signals.
    updateState();
}

void QmlFacadeCourse::buildItems(LmsModuleElement* module, QmlFacadeCourseItem* moduleItem, int depth)
{
    const auto& children = module->getElementList();
    // Recursion follows the element tree depth-first, so m_itemOrder ends up in pre-order. depth
    // is used only in the log line.
    for (int idx = 0; idx < children.size(); ++idx) {
        LmsElement* child = children.at(idx);
        if (LmsModuleElement* childModule = asModule(child)) {
            logDebug("processing module %s", cleanPathText(child).constData());
            auto* item = new QmlFacadeCourseItem(child, moduleItem);
            m_items.insert(child, item);
            m_itemOrder.append(item);
            buildItems(childModule, item, depth + 1);
        } else if (asActivity(child)) {
            logDebug("processing activity %s", cleanPathText(child).constData());
            auto* item = new QmlFacadeCourseItem(child, moduleItem);
            m_items.insert(child, item);
            m_itemOrder.append(item);
        } else {
            logFatal("unexpected element (depth=%d idx=%lu)", depth, static_cast<unsigned long>(idx));
        }
    }
}

QmlFacadeCourseItem* QmlFacadeCourse::itemFor(const LmsElement* element) const
{
    // An element missing from the map gives null after a FATAL log line rather than stopping.
    QmlFacadeCourseItem* item = m_items.value(element, nullptr);
    if (!item)
        logFatal("failed to map element to facade course item (name=%s)", cleanPathText(element).constData());
    return item;
}

int QmlFacadeCourse::lockedGradeCount() const
{
    int locked = 0;
    for (const LmsModuleElement* grade : gradesOf(framework()->getCourse()))
        if (framework()->getState(grade) == StateLocked)
            ++locked;
    // For grades [unlocked, locked, locked], locked is 2 and the count is 1. With no locked grade
    // the count is 0, never negative.
    const int count = locked > 0 ? locked - 1 : 0;
    logTrace("count=%d", count);
    return count;
}

void QmlFacadeCourse::updateState()
{
    logEntry();
    const LmsCourse* course = framework()->getCourse();
    // Nothing is computed before a course exists and initialize has built the tree.
    if (!course || !mp_rootItem)
        return;
    const LmsModuleElement* module = framework()->getCurrentModule();
    const int completedInCourse = framework()->countCompleted(course);
    const int completedInModule = module ? framework()->countCompleted(module) : 0;
    const int moduleSize = module ? module->getElementList().size() : 0;

    m_isInitialActivity = completedInCourse == 0;
    m_isNewModule = completedInModule == 0;
    // Integer truncation: 3 completed of 8 children gives 37, not 38. A module with no children
    // gives 0.
    m_moduleCompletionPercentage = moduleSize > 0 ? int(double(completedInModule) * 100.0 / double(moduleSize)) : 0;
    logTrace("isInitial=%d newModule=%d completion=%d", int(m_isInitialActivity), int(m_isNewModule),
             m_moduleCompletionPercentage);
    // All three indicator signals are emitted on every call, whether or not a value changed.
    emit isNewModuleChanged();
    emit isInitialActivityChanged();
    emit moduleCompletionPercentageChanged();
    announceChangedItems();
}

void QmlFacadeCourse::rememberItemState(QmlFacadeCourseItem* item)
{
    // Only items already recorded are refreshed. Before the first announceChangedItems has seeded
    // the map, nothing is stored, so that first pass stays silent.
    if (m_snapshots.contains(item))
        m_snapshots[item] = ItemSnapshot{int(item->state()), item->isCurrent()};
}

void QmlFacadeCourse::announceChangedItems()
{
    // Progression changes more than the element a page wrote (completing an activity unlocks
    // the next one, a grade unlocks its subjects): tell every item that reads differently now.
    QSet<const LmsElement*> currentPath;
    // The current flag is computed from one ancestor set, which matches isCurrent without walking
    // the parents once per item.
    for (const LmsElement* at = framework()->getCurrentActivity(); at; at = at->getParent())
        currentPath.insert(at);
    const bool first = m_snapshots.isEmpty();
    for (QmlFacadeCourseItem* item : qAsConst(m_itemOrder)) {
        const ItemSnapshot now{int(framework()->getState(item->element())), currentPath.contains(item->element())};
        // operator[] inserts a default snapshot for an unseen item. On the first pass every item
        // is recorded and none is announced.
        ItemSnapshot& before = m_snapshots[item];
        if (!first && (before.state != now.state || before.current != now.current)) {
            before = now;
            emit item->stateChanged();
            if (mp_model)
                mp_model->itemChanged(item);
        } else {
            before = now;
        }
    }
}

void QmlFacadeCourse::moveTo(QmlFacadeCourseItem* item)
{
    mp_currentActivity = item;
    // asActivity gives null when the item is not an activity. The callers check the item's type
    // before moving.
    setFrameworkCurrentActivity(asActivity(item->element()));
}

void QmlFacadeCourse::setCurrentActivity(QmlFacadeCourseItem* item)
{
    logEntry();
    // Null, the parentless root and the already current activity are ignored, so no signals fire
    // and no framework write happens.
    if (!item || !item->parentItem() || item == mp_currentActivity)
        return;
    if (!asActivity(item->element())) {
        logWarn("not an activity: %s", cleanPathText(item->element()).constData());
        return;
    }
    moveTo(item);
    // The current module is taken as the activity's parent item, so moving into another grade or
    // subject also announces currentModuleChanged.
    if (item->parentItem() != mp_currentModule) {
        mp_currentModule = item->parentItem();
        logInfo("current module changed");
        emit currentModuleChanged();
    }
    logInfo("current activity changed");
    emit currentActivityChanged();
    updateState();
}

void QmlFacadeCourse::nextActivity()
{
    logEntry();
    if (!mp_currentActivity || !mp_currentModule)
        return;
    const QList<QmlFacadeCourseItem*>& siblings = mp_currentModule->childItems();
    const int i = siblings.indexOf(mp_currentActivity);
    // Only the next child of the current module is considered. A module child, or the end of the
    // list, falls through to the framework's idea of the next activity.
    QmlFacadeCourseItem* sibling = i >= 0 && i + 1 < siblings.size() ? siblings.at(i + 1) : nullptr;
    if (sibling && asActivity(sibling->element())) {
        // A locked neighbour is unlocked before the move, so stepping forward inside a module
        // always opens the next activity.
        if (framework()->getState(sibling->element()) == StateLocked)
            setFrameworkState(sibling->element(), StateUnlocked);
        moveTo(sibling);
        emit currentActivityChanged();
    } else {
        LmsActivityElement* next = framework()->getNextActivity(asActivity(mp_currentActivity->element()));
        TW_ASSERT(next);
        QmlFacadeCourseItem* item = next ? itemFor(next) : nullptr;
        TW_ASSERT(item != NULL);
        // Crossing into another module goes through setCurrentActivity, which updates the current
        // module and also runs updateState.
        setCurrentActivity(item);
    }
    updateState();
}

void QmlFacadeCourse::previousActivity()
{
    logEntry();
    if (!mp_currentActivity || !mp_currentModule)
        return;
    const QList<QmlFacadeCourseItem*>& siblings = mp_currentModule->childItems();
    const int i = siblings.indexOf(mp_currentActivity);
    // Moves back only inside the current module. At its first activity nothing moves, but the
    // indicators are still refreshed.
    if (i > 0 && asActivity(siblings.at(i - 1)->element())) {
        moveTo(siblings.at(i - 1));
        emit currentActivityChanged();
    }
    updateState();
}

void QmlFacadeCourse::unlockNextGrade()
{
    logEntry();
    for (LmsModuleElement* grade : gradesOf(framework()->getCourse())) {
        // Grades are checked in course order, and only the first locked one is unlocked. With none
        // locked, no framework call is made, but modelChanged and updateState still run.
        if (framework()->getState(grade) != StateLocked)
            continue;
        logInfo("unlocking %s", cleanPathText(grade).constData());
        facades::frameworkCall(tw_log_channel_, "unlockModule", [&] { return framework()->unlockModule(grade); });
        break;
    }
    // modelChanged also notifies lockedGradeCount, which has no signal of its own.
    emit modelChanged();
    updateState();
}

void QmlFacadeCourse::unlockAllContent()
{
    logEntry();
    {
        // Every element of a new learner is locked: one write of the file for all of them.
        edufrmwk::ChangeBatch batch(framework()->getDatabase());
        for (LmsElement* element : elementsInOrder(framework()->getCourse())) {
            if (framework()->getState(element) != StateLocked)
                continue;
            logInfo("unlocking %s", cleanPathText(element).constData());
            setFrameworkState(element, StateUnlocked);
        }
        // The batch is committed inside this block, before the signals below, so views that react
        // to modelChanged read the written state.
        const int rc = batch.commit();
        TW_ASSERT(rc == edufrmwk::RC_OK);
    }
    emit modelChanged();
    updateState();
}

void QmlFacadeCourse::resetAllState()
{
    logEntry();
    LmsCourse* course = framework()->getCourse();
    edufrmwk::UserSession* session = framework()->getUserSession();
    edufrmwk::Database* db = framework()->getDatabase();
    // The learner's stored progress is removed first. Without a session or database, nothing else
    // is done.
    const int ret = session && db ? db->removeUserState(*session->getUserInfo()) : edufrmwk::RC_FAILED;
    TW_ASSERT(ret == 0);
    if (!session || !db)
        return;

    // Every element is stored as locked again, as for a new learner: an element that was locked
    // already lost its stored row with the rest of the progress, and the current activity can
    // only be stored on an element that has one.
    for (LmsElement* element : elementsInOrder(course)) {
        if (framework()->getState(element) == StateLocked) {
            // Already locked elements are saved through the database directly. setFrameworkState
            // is used for the rest, which also logs each locking.
            const int userId = session->getUserInfo()->id;
            const QString path = getCleanPath(element);
            facades::frameworkCall(tw_log_channel_, "saveElementState",
                                   [&] { return db->saveElementState(userId, path, StateLocked); });
            continue;
        }
        logInfo("locking %s", cleanPathText(element).constData());
        setFrameworkState(element, StateLocked);
    }
    // Opens the first grade again, as for a new learner. unlockNextGrade runs its own updateState.
    unlockNextGrade();

    // Start again where a new learner starts: the first activity when it is open, otherwise
    // the one the framework offers after it.
    const QList<LmsActivityElement*> activities = edufrmwk::activitiesInOrder(course);
    if (!activities.isEmpty()) {
        LmsActivityElement* first = activities.first();
        LmsActivityElement* start =
            framework()->getState(first) == StateUnlocked ? first : framework()->getNextActivity(first);
        if (start) {
            logInfo("setting first activity: %s", cleanPathText(start).constData());
            QmlFacadeCourseItem* item = itemFor(start);
            // setCurrentActivity ignores the item that is already current, so in that case the
            // framework is told directly and the removed selection is written again.
            if (item && item == mp_currentActivity)
                setFrameworkCurrentActivity(start); // stores the selection again
            else
                setCurrentActivity(item);
        }
    }
    // The whole tree may read differently after the reset, so modelChanged and a final updateState
    // follow.
    emit modelChanged();
    updateState();
}
