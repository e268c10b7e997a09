// The in-memory course tree: one LmsCourse at the root, grade and subject modules below it,
// activities as leaves. Elements own their children through the module's child list; none of
// them has a QObject parent.
#pragma once

#include "lms/LmsQuestion.h"

#include <QList>
#include <QObject>
#include <QString>

enum ElementStateValue {
    StateNone = 0,
    StateLocked = 1,
    StateUnlocked = 2,
    StateAborted = 3,
    StateCompleted = 4,
    StateInvalid = 5,
};

// "NONE" … "INVALID"; values outside the enumeration give "INVALID".
QString stateToString(int value);
// Case-insensitive; any other text gives StateInvalid.
ElementStateValue stateFromString(const QString& text);

class LmsModuleElement;
class LmsCourse;

class LmsElement : public QObject {
    Q_OBJECT
public:
    enum ElementType { ElementTypeModule = 0,
                       ElementTypeActivity = 1 };

    // Per-element record that the navigation model attaches; this module never reads it.
    class State {
    public:
        virtual ~State() = 0;
    };

    // Appends the new element to `parent`'s child list (when given) and notifies the parent.
    LmsElement(const QString& name, const QString& dirName, LmsModuleElement* parent);
    // Leaves the parent's child list if still in it.
    ~LmsElement() override;

    virtual ElementType getElementType() const = 0;
    virtual bool hasChildren() const { return false; }
    virtual void setModified(bool modified);
    // Directory path: relative to the course root, or absolute (starting with the course path).
    virtual QString getPath(bool relative) const;

    const QString& getName() const { return m_name; }
    const QString& getDirName() const { return m_dirName; }
    LmsModuleElement* getParent() const { return mp_parent; }
    bool isModified() const { return m_modified; }

    State* getState() const { return mp_state; }
    // Not owned: whoever attaches the record keeps it alive at least as long as the element.
    void setState(State* state) { mp_state = state; }

signals:
    void changed();

protected:
    // Emits changed(), tells the parent which child changed, and marks the element dirty.
    void notifyChange();

private:
    friend class LmsModuleElement;

    QString m_name;
    QString m_dirName;
    LmsModuleElement* mp_parent = nullptr;
    State* mp_state = nullptr;
    bool m_modified = false;
};

inline LmsElement::State::~State() = default;

class LmsModuleElement : public LmsElement {
    Q_OBJECT
public:
    LmsModuleElement(const QString& name, const QString& dirName, LmsModuleElement* parent);
    // Destroys every child, recursively.
    ~LmsModuleElement() override;

    ElementType getElementType() const override { return ElementTypeModule; }
    bool hasChildren() const override { return !m_elementList.isEmpty(); }
    void setModified(bool modified) override;

    const QString& getEnabledIcon() const { return m_enabledIcon; }
    const QString& getDisabledIcon() const { return m_disabledIcon; }
    void setEnabledIcon(const QString& icon);
    void setDisabledIcon(const QString& icon);

    const QList<LmsElement*>& getElementList() const { return m_elementList; }
    int indexOf(const LmsElement* element) const;

    // Destroys every child.
    void clearElements();
    // Destroys the children at indices [first, first + count) that exist; returns how many went.
    int removeElements(int first, int count);

    // Looks a child up by a "/"-separated path of display names (only the first part is trimmed).
    LmsElement* findElement(const QString& path) const;

signals:
    void elementChanged(int index);

private:
    friend class LmsElement;
    LmsElement* findElementParts(QStringList parts) const;

    QString m_enabledIcon;
    QString m_disabledIcon;
    QList<LmsElement*> m_elementList;
};

class LmsCourse : public LmsModuleElement {
    Q_OBJECT
public:
    LmsCourse();

    void setModified(bool modified) override;
    QString getPath(bool relative) const override;

    // 0 success, 1 failure (the tree is left empty), 4 when `path` is the course already loaded.
    int load(const QString& path, bool fromResources);

    const QString& getCoursePath() const { return m_coursePath; }
    bool isFromResources() const { return m_fromResources; }

signals:
    void modified();

private:
    QString m_coursePath;
    bool m_fromResources = false;
};

class LmsActivityElement : public LmsElement {
    Q_OBJECT
public:
    enum ActivityType {
        ActivityTypeNone = 0,
        ActivityTypeLearning = 1,
        ActivityTypeExercise = 2,
        ActivityTypeTest = 3,
    };

    using LmsElement::LmsElement;

    ElementType getElementType() const override { return ElementTypeActivity; }
    virtual ActivityType getActivityType() const { return ActivityTypeNone; }
};

class LmsLearningActivity : public LmsActivityElement {
    Q_OBJECT
public:
    using LmsActivityElement::LmsActivityElement;
    ActivityType getActivityType() const override { return ActivityTypeLearning; }
};

class LmsQuestionActivity : public LmsActivityElement {
    Q_OBJECT
public:
    // Also reseeds the process-wide generator that breaks ties in question selection.
    LmsQuestionActivity(const QString& name, const QString& dirName, LmsModuleElement* parent);
    ~LmsQuestionActivity() override;

    const QString& getIntroText() const { return m_introText; }
    const QString& getIntroGraphic() const { return m_introGraphic; }
    void setIntroText(const QString& text);
    // Stores the value in its stored form (see introGraphicStoredForm).
    void setIntroGraphic(const QString& value);

    LmsQuestionTemplates& templates() { return m_templates; }
    const LmsQuestionTemplates& templates() const { return m_templates; }
    LmsQuestionList& questions() { return m_questions; }
    const LmsQuestionList& questions() const { return m_questions; }
    LmsAssociationList& associations() { return m_associations; }
    const LmsAssociationList& associations() const { return m_associations; }

private:
    QString m_introText;
    QString m_introGraphic;
    LmsQuestionTemplates m_templates;
    LmsQuestionList m_questions;
    LmsAssociationList m_associations;
};

class LmsExerciseActivity : public LmsQuestionActivity {
    Q_OBJECT
public:
    using LmsQuestionActivity::LmsQuestionActivity;
    ActivityType getActivityType() const override { return ActivityTypeExercise; }
};

class LmsTestActivity : public LmsQuestionActivity {
    Q_OBJECT
public:
    using LmsQuestionActivity::LmsQuestionActivity;
    ActivityType getActivityType() const override { return ActivityTypeTest; }
};

// The relative path with each two-digit order prefix removed and "/" as separator; empty for
// the root. Element state, answers and marks are stored under it.
QString getCleanPath(const LmsElement* element);
LmsElement* findElementByCleanPath(const LmsElement* root, const QString& cleanPath);
// Every element below and including `root`, parents before children, children in order; empty
// for a null root.
QList<LmsElement*> elementsInOrder(LmsElement* root);
// The course directory of the tree holding `element`; empty for the root or a detached tree.
QString getCoursePath(const LmsElement* element);
// "Grade 1 / Rhythm / Beat Tapping": display names from below `stopAt` (or the course) down.
QString getTitle(const LmsElement* element, const LmsElement* stopAt = nullptr);

// How an intro graphic is kept: "common:" values unchanged; a file inside the course's "common"
// directory as "common:" plus its path below it; otherwise relative to the activity directory.
QString introGraphicStoredForm(const QString& value, const QString& coursePath,
                               const QString& activityPath);
