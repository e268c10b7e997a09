/*
 * Implements the course tree's ownership, change tracking and path handling, plus free helpers
 * that walk the tree. A child joins its parent's list in its constructor and leaves it in its
 * destructor, and a module deletes its children when cleared or destroyed. Changes flow upward:
 * notifyChange emits the element's signal and the parent's elementChanged, and setModified(true)
 * marks every ancestor up to the course, which emits modified() when its flag flips.
 * setModified(false) on a module clears its subtree. Clean paths drop the numeric directory
 * prefixes and let elements be found again by directory name.
 */
#include "lms/LmsElement.h"

#include "lms/LmsFilesystem.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <vector>

namespace {

// Indexed by ElementStateValue, so the order must match the enumeration's values 0 to 5.
const char* const kStateTexts[] = {"NONE", "LOCKED", "UNLOCKED", "ABORTED", "COMPLETED", "INVALID"};

const QRegularExpression& leadingPrefix()
{
    // Anchored, so only a prefix at the very start goes: "03_rhythm" becomes "rhythm"; any count
    // of digits, even none, may come before the underscore.
    static const QRegularExpression re(QStringLiteral("^[0-9]*_"));
    return re;
}

} // namespace

QString stateToString(int value)
{
    // Out-of-range values are clamped before indexing, so 7 and -1 both give "INVALID".
    if (value < StateNone || value > StateInvalid)
        value = StateInvalid;
    return QString::fromLatin1(kStateTexts[value]);
}

ElementStateValue stateFromString(const QString& text)
{
    for (int i = StateNone; i <= StateInvalid; ++i) {
        if (text.compare(QLatin1String(kStateTexts[i]), Qt::CaseInsensitive) == 0)
            return ElementStateValue(i);
    }
    return StateInvalid;
}

// ---------------------------------------------------------------------------------------------

LmsElement::LmsElement(const QString& name, const QString& dirName, LmsModuleElement* parent)
    : m_name(name), m_dirName(dirName), mp_parent(parent)
{
    // The parent is told while the new element is still being built, so its handlers already find
    // it in the list and the whole ancestor chain is marked modified.
    if (mp_parent) {
        mp_parent->m_elementList.append(this);
        mp_parent->notifyChange();
    }
}

LmsElement::~LmsElement()
{
    // removeElements clears the parent pointer first, so a child it deletes skips the list it has
    // already left.
    if (mp_parent)
        mp_parent->m_elementList.removeOne(this);
}

void LmsElement::notifyChange()
{
    emit changed();
    if (mp_parent)
        emit mp_parent->elementChanged(mp_parent->indexOf(this));
    // setModified is virtual, so the mark reaches the course override and can emit the course's
    // modified().
    setModified(true);
}

void LmsElement::setModified(bool modified)
{
    // Returning when nothing changes ends the upward walk at the first ancestor already marked,
    // since those above it were marked along with it.
    if (modified == m_modified)
        return;
    m_modified = modified;
    if (modified && mp_parent)
        mp_parent->setModified(true);
}

QString LmsElement::getPath(bool relative) const
{
    QString path = mp_parent ? mp_parent->getPath(relative) : QString();
    const QChar separator = QDir::separator();
    // A separator is added only when missing, so the resource base ":/" plus "01_grade" gives
    // ":/01_grade"; relative paths start at the top module because the course's relative path is
    // empty.
    if (!path.isEmpty() && !path.endsWith(separator) && !path.endsWith(QLatin1Char('/')))
        path += separator;
    return path + m_dirName;
}

// ---------------------------------------------------------------------------------------------

LmsModuleElement::LmsModuleElement(const QString& name, const QString& dirName,
                                   LmsModuleElement* parent)
    : LmsElement(name, dirName, parent)
{
}

LmsModuleElement::~LmsModuleElement()
{
    // Runs before the LmsElement destructor, which then takes this module out of its own parent's
    // list.
    clearElements();
}

void LmsModuleElement::setModified(bool modified)
{
    const bool old = isModified();
    LmsElement::setModified(modified);
    // Children are cleared only on a true-to-false change, going down through each module child's
    // own override.
    if (old && !modified) {
        for (LmsElement* child : qAsConst(m_elementList))
            child->setModified(false);
    }
}

void LmsModuleElement::setEnabledIcon(const QString& icon)
{
    if (icon == m_enabledIcon)
        return;
    m_enabledIcon = icon;
    // Only this element's changed() fires; unlike notifyChange, the parent is not told and nothing
    // is marked modified.
    emit changed();
}

void LmsModuleElement::setDisabledIcon(const QString& icon)
{
    if (icon == m_disabledIcon)
        return;
    m_disabledIcon = icon;
    emit changed();
}

int LmsModuleElement::indexOf(const LmsElement* element) const
{
    // The result is -1 when the element is not a child.
    return m_elementList.indexOf(const_cast<LmsElement*>(element));
}

void LmsModuleElement::clearElements()
{
    removeElements(0, m_elementList.size());
}

int LmsModuleElement::removeElements(int first, int count)
{
    first = qMax(first, 0);
    // Clamps the range: first -2 with count 5 on three children gives [0, 3); a negative count
    // removes nothing.
    const int last = qMin(first + qMax(count, 0), m_elementList.size());
    if (first >= last)
        return 0;
    const QList<LmsElement*> gone = m_elementList.mid(first, last - first);
    m_elementList.erase(m_elementList.begin() + first, m_elementList.begin() + last);
    for (LmsElement* child : gone) {
        // Clearing the parent first keeps the child's destructor off the list it has left; no
        // change signal is emitted for the removal.
        child->mp_parent = nullptr;
        delete child;
    }
    return gone.size();
}

LmsElement* LmsModuleElement::findElement(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    QStringList parts = path.split(QLatin1Char('/'));
    // " Grade 1/Rhythm" finds Grade 1's child "Rhythm", but "Grade 1/ Rhythm" does not.
    parts.first() = parts.first().trimmed();
    return findElementParts(parts);
}

// Later parts are compared as they stand: only the very first part of a path is trimmed.
LmsElement* LmsModuleElement::findElementParts(QStringList parts) const
{
    const QString first = parts.takeFirst();
    for (LmsElement* child : m_elementList) {
        if (child->getName() != first)
            continue;
        if (parts.isEmpty())
            return child;
        // Only the first child with the matching display name is followed; if the rest of the path
        // fails below it, later siblings with that name are not tried.
        if (child->getElementType() != ElementTypeModule)
            return nullptr;
        return static_cast<LmsModuleElement*>(child)->findElementParts(parts);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

LmsCourse::LmsCourse() : LmsModuleElement(QStringLiteral("Course"), QString(), nullptr) {}

void LmsCourse::setModified(bool modified)
{
    const bool old = isModified();
    LmsModuleElement::setModified(modified);
    // Fires only when the course's own flag really flips, so once for the first change below it
    // and not for later ones.
    if (old != isModified())
        emit this->modified();
}

QString LmsCourse::getPath(bool relative) const
{
    if (relative)
        return QString();
    return m_fromResources ? QStringLiteral(":/") : m_coursePath;
}

int LmsCourse::load(const QString& path, bool fromResources)
{
    // Asking for the loaded course again reloads nothing; it only drops the modified marks and
    // reports 4.
    if (path == m_coursePath) {
        setModified(false);
        return 4;
    }
    m_coursePath = path;
    m_fromResources = fromResources;
    LmsFilesystem::clearProblem();
    const LmsFilesystem::Status status = LmsFilesystem::loadModule(path, this);
    emit changed();
    // Building the tree marks elements modified through their constructors' notifications; this
    // clears those marks so a freshly loaded course starts clean.
    setModified(false);
    return status == LmsFilesystem::StatusOk ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------

LmsQuestionActivity::LmsQuestionActivity(const QString& name, const QString& dirName,
                                         LmsModuleElement* parent)
    : LmsActivityElement(name, dirName, parent),
      m_templates(this),
      m_questions(this),
      m_associations(this)
{
    // The seed is the seconds since midnight, so activities created within one second seed the
    // generator alike.
    lmsReseedRandom(quint32(QTime(0, 0).secsTo(QTime::currentTime())));
}

LmsQuestionActivity::~LmsQuestionActivity() = default;

void LmsQuestionActivity::setIntroText(const QString& text)
{
    if (text == m_introText)
        return;
    m_introText = text;
    notifyChange();
}

void LmsQuestionActivity::setIntroGraphic(const QString& value)
{
    // The course path comes from the root course, so the "common:" form only appears once the
    // activity sits under a course; comparing stored forms keeps an equivalent value from counting
    // as a change.
    const QString stored = introGraphicStoredForm(value, ::getCoursePath(this), getPath(false));
    if (stored == m_introGraphic)
        return;
    m_introGraphic = stored;
    notifyChange();
}

// ---------------------------------------------------------------------------------------------

QString getCleanPath(const LmsElement* element)
{
    if (!element)
        return QString();
    static const QRegularExpression backslashPrefix(QStringLiteral("\\\\[0-9]*_"));
    static const QRegularExpression slashPrefix(QStringLiteral("/[0-9]*_"));
    QString path = element->getPath(true);
    // For "01_grade_one\02_rhythm" with a backslash separator, the leading prefix goes first, then
    // each separator plus prefix becomes "/", giving "grade_one/rhythm".
    path.replace(leadingPrefix(), QString());
    path.replace(backslashPrefix, QStringLiteral("/"));
    path.replace(slashPrefix, QStringLiteral("/"));
    return path;
}

QList<LmsElement*> elementsInOrder(LmsElement* root)
{
    QList<LmsElement*> list;
    std::vector<LmsElement*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        LmsElement* element = stack.back();
        stack.pop_back();
        list.append(element);
        if (element->getElementType() == LmsElement::ElementTypeModule) {
            const auto& children = static_cast<LmsModuleElement*>(element)->getElementList();
            // Pushing the children last to first pops the first one next: a root with children A
            // (B, C) and D yields root, A, B, C, D.
            for (int i = children.size() - 1; i >= 0; --i)
                stack.push_back(children.at(i));
        }
    }
    return list;
}

LmsElement* findElementByCleanPath(const LmsElement* root, const QString& cleanPath)
{
    LmsElement* current = const_cast<LmsElement*>(root);
    if (!current)
        return nullptr;
    const QStringList parts = cleanPath.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (current->getElementType() != LmsElement::ElementTypeModule)
            return nullptr;
        LmsElement* next = nullptr;
        for (LmsElement* child : static_cast<LmsModuleElement*>(current)->getElementList()) {
            QString bare = child->getDirName();
            // Directory names are compared with their prefix removed, as in clean paths, so
            // "rhythm" finds "02_rhythm".
            bare.remove(leadingPrefix());
            if (bare == part) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

QString getCoursePath(const LmsElement* element)
{
    // The root itself gets an empty path even when it is the course, because the climb needs a
    // parent to start from.
    if (!element || !element->getParent())
        return QString();
    const LmsElement* top = element->getParent();
    while (top->getParent())
        top = top->getParent();
    if (const LmsCourse* course = qobject_cast<const LmsCourse*>(top))
        return course->getPath(false);
    return QString();
}

QString getTitle(const LmsElement* element, const LmsElement* stopAt)
{
    if (!element)
        return QString();
    const LmsModuleElement* parent = element->getParent();
    // With stopAt set to the "Grade 1" module, an element gives "Rhythm / Beat Tapping".
    if (!parent || parent == stopAt || qobject_cast<const LmsCourse*>(parent))
        return element->getName();
    return getTitle(parent, stopAt) + QStringLiteral(" / ") + element->getName();
}

QString introGraphicStoredForm(const QString& value, const QString& coursePath,
                               const QString& activityPath)
{
    if (value.startsWith(QLatin1String("common:")) || value.isEmpty())
        return value;
    const QFileInfo info(value);
    // canonicalFilePath is empty for a file that does not exist; the cleaned absolute path, based
    // on the current directory for a relative value, is used instead.
    QString absolute = info.canonicalFilePath();
    if (absolute.isEmpty())
        absolute = QDir::cleanPath(info.absoluteFilePath());
    if (!coursePath.isEmpty()) {
        const QFileInfo common(QDir(coursePath).filePath(QStringLiteral("common")));
        if (common.isDir()) {
            QString commonPath = common.canonicalFilePath();
            if (commonPath.isEmpty())
                commonPath = QDir::cleanPath(common.absoluteFilePath());
            // The slash keeps a sibling such as "common2" from matching; with course "/c",
            // "/c/common/img/a.png" becomes "common:img/a.png".
            if (absolute.startsWith(commonPath + QLatin1Char('/')))
                return QStringLiteral("common:%1").arg(absolute.mid(commonPath.size() + 1));
        }
    }
    // A relative value outside the common directory is kept as written, as is any value when the
    // activity path is unknown.
    if (info.isRelative() || activityPath.isEmpty())
        return value;
    QString activityDir = QFileInfo(activityPath).canonicalFilePath();
    if (activityDir.isEmpty())
        activityDir = QDir::cleanPath(QFileInfo(activityPath).absoluteFilePath());
    // With activity "/c/01_g/02_a", the file "/c/01_g/02_a/pic.png" is stored as "pic.png".
    return QDir(activityDir).relativeFilePath(absolute);
}
