// What the UI pages see of the course: a tree of course items mirroring the element tree, a
// tree model over it, the current module and activity, three progress indicators, navigation
// between activities and the progression operations (grade unlocking, reset). All state lives
// in the learning framework; the facade turns UI requests into framework calls and reads the
// framework again after each change. Published as runtime.course.
#pragma once

#include "facades/QmlFacadeQuestionContext.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariantMap>

class LmsElement;
class LmsModuleElement;
class LmsActivityElement;
class LmsCourse;
class QmlFacadeCourse;
class QmlFacadeCourseModel;

class QmlFacadeCourseItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QmlFacadeCourseItem* parent READ parentItem CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString fsPath READ fsPath CONSTANT)
    Q_PROPERTY(QQmlListProperty<QmlFacadeCourseItem> children READ children CONSTANT)
    Q_PROPERTY(int childCount READ childCount CONSTANT)
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY stateChanged)
    Q_PROPERTY(QmlFacadeQuestionContext* questionContext READ questionContext CONSTANT)
public:
    enum Type { UnknownType = 0,
                Module = 1,
                Learning = 2,
                Exercise = 3,
                Test = 4,
                Practice = 5,
                EndOfCourse = 6 };
    Q_ENUM(Type)
    enum State { None = 0,
                 Locked = 1,
                 Unlocked = 2,
                 Aborted = 3,
                 Completed = 4,
                 Invalid = 5 };
    Q_ENUM(State)

    // Appends itself to `parentItem` (when given) and creates its question context. Items live
    // as long as the process.
    QmlFacadeCourseItem(LmsElement* element, QmlFacadeCourseItem* parentItem);
    ~QmlFacadeCourseItem() override;

    QmlFacadeCourseItem* parentItem() const { return mp_parentItem; }
    QString name() const;
    QString description() const { return QString(); }
    QString fsPath() const { return m_fsPath; }
    QQmlListProperty<QmlFacadeCourseItem> children();
    int childCount() const { return m_childItems.size(); }
    Type type() const { return m_type; }
    State state() const;
    void setState(State state);
    bool isCurrent() const;
    QmlFacadeQuestionContext* questionContext() const { return mp_questionContext; }

    LmsElement* element() const { return mp_element; }
    const QList<QmlFacadeCourseItem*>& childItems() const { return m_childItems; }
    QmlFacadeCourseItem* child(int row) const;
    // Index in the parent item's children; -1 without a parent item.
    int row() const;

    // The page location of an element: the course path, the element's relative path and
    // "page.qml" for activities (modules end in the separator); a local-file URL unless it is a
    // resource path (":" …).
    static QString pagePath(const LmsElement* element, Type type);
    static Type typeOf(const LmsElement* element);

signals:
    void stateChanged();

private:
    QList<QmlFacadeCourseItem*> m_childItems;
    QmlFacadeCourseItem* mp_parentItem = nullptr;
    LmsElement* mp_element = nullptr;
    QString m_fsPath;
    Type m_type = UnknownType;
    QmlFacadeQuestionContext* mp_questionContext = nullptr;
};

class QmlFacadeCourseModel : public QAbstractItemModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { NameRole = Qt::UserRole + 1,
                 DescriptionRole,
                 ItemStateRole,
                 ItemIsCurrentRole,
                 ItemIsLeafRole };

    explicit QmlFacadeCourseModel(QmlFacadeCourseItem* rootItem, QObject* parent = nullptr);

    int count() const { return rowCount(); }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QmlFacadeCourseItem* getItemByIndex(const QModelIndex& idx) const;
    Q_INVOKABLE QModelIndex getIndexByItem(QmlFacadeCourseItem* item) const;
    Q_INVOKABLE QVariantMap get(const QModelIndex& idx) const;
    Q_INVOKABLE QModelIndex itemToIndex(QmlFacadeCourseItem* item) const;
    Q_INVOKABLE QModelIndex currentModuleIndex() const;
    Q_INVOKABLE void printIndex(const QModelIndex& idx) const;
    Q_INVOKABLE void printPath(const QModelIndex& idx) const;

    // Tells the views that the state or current flag of `item` changed.
    void itemChanged(QmlFacadeCourseItem* item);

signals:
    void countChanged();

private:
    QmlFacadeCourseItem* itemOf(const QModelIndex& idx) const;

    QmlFacadeCourseItem* mp_rootItem;
};

class QmlFacadeCourse : public QObject {
    Q_OBJECT
    Q_PROPERTY(QmlFacadeCourseModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QmlFacadeCourseItem* rootItem READ rootItem NOTIFY rootItemChanged)
    Q_PROPERTY(QmlFacadeCourseItem* currentModule READ currentModule NOTIFY currentModuleChanged)
    Q_PROPERTY(QmlFacadeCourseItem* currentActivity READ currentActivity NOTIFY currentActivityChanged)
    Q_PROPERTY(bool isInitialActivity READ isInitialActivity NOTIFY isInitialActivityChanged)
    Q_PROPERTY(bool isNewModule READ isNewModule NOTIFY isNewModuleChanged)
    Q_PROPERTY(int moduleCompletionPercentage READ moduleCompletionPercentage NOTIFY moduleCompletionPercentageChanged)
    Q_PROPERTY(int lockedGradeCount READ lockedGradeCount NOTIFY modelChanged)
public:
    // The process-wide facade, created empty on first use and never destroyed.
    static QmlFacadeCourse* instance();

    // Builds the item tree over the framework's course and takes the framework's current
    // module and activity. Called once, after the course is loaded and the learner logged in.
    void initialize();
    bool isInitialized() const { return mp_rootItem != nullptr; }

    QmlFacadeCourseModel* model() const { return mp_model; }
    QmlFacadeCourseItem* rootItem() const { return mp_rootItem; }
    QmlFacadeCourseItem* currentModule() const { return mp_currentModule; }
    QmlFacadeCourseItem* currentActivity() const { return mp_currentActivity; }
    bool isInitialActivity() const { return m_isInitialActivity; }
    bool isNewModule() const { return m_isNewModule; }
    int moduleCompletionPercentage() const { return m_moduleCompletionPercentage; }
    int lockedGradeCount() const;

    // The item of a course element; null (after a FATAL line) when the element has none.
    QmlFacadeCourseItem* itemFor(const LmsElement* element) const;

    Q_INVOKABLE void setCurrentActivity(QmlFacadeCourseItem* item);
    Q_INVOKABLE void nextActivity();
    Q_INVOKABLE void previousActivity();
    Q_INVOKABLE void unlockNextGrade();
    Q_INVOKABLE void unlockAllContent();
    Q_INVOKABLE void resetAllState();
    // Reads the progress indicators again and tells every item whose state or current flag
    // changed since the last reading.
    Q_INVOKABLE void updateState();

signals:
    void modelChanged();
    void rootItemChanged();
    void currentModuleChanged();
    void currentActivityChanged();
    void isInitialActivityChanged();
    void isNewModuleChanged();
    void moduleCompletionPercentageChanged();

private:
    friend class QmlFacadeCourseItem;
    QmlFacadeCourse() = default;

    void buildItems(LmsModuleElement* module, QmlFacadeCourseItem* moduleItem, int depth);
    // Makes `item` current in the framework, keeping the module in step.
    void moveTo(QmlFacadeCourseItem* item);
    // Refreshes the cached state of one item without announcing it (its own writer did).
    void rememberItemState(QmlFacadeCourseItem* item);
    void announceChangedItems();

    struct ItemSnapshot {
        int state = -1;
        bool current = false;
    };

    QmlFacadeCourseModel* mp_model = nullptr;
    QmlFacadeCourseItem* mp_rootItem = nullptr;
    QmlFacadeCourseItem* mp_currentModule = nullptr;
    QmlFacadeCourseItem* mp_currentActivity = nullptr;
    bool m_isInitialActivity = false;
    bool m_isNewModule = false;
    int m_moduleCompletionPercentage = 0;
    QHash<const LmsElement*, QmlFacadeCourseItem*> m_items;
    QList<QmlFacadeCourseItem*> m_itemOrder; // pre-order, the root first
    QHash<const QmlFacadeCourseItem*, ItemSnapshot> m_snapshots;
};
