// Practice mode: the catalogue of practice items (one per kind of exercise, gathered from every
// grade) in the groups "Rhythm", "Melody" and "Harmony"; a practice run drawn from the selected
// items, weighted towards the variants the learner answers worst, as the associations of a
// pseudo activity "#practice#" whose course item the pages run like any exercise; and the
// practice statistics. Published as runtime.practice.
#pragma once

#include "facades/RoleItemModel.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QVariantList>

#include <memory>

class LmsExerciseActivity;
class LmsQuestionActivity;
class LmsAssociationList;
class QmlFacadeCourseItem;

namespace edufrmwk {
class ElementState;
}

class PracticeItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)
    // Why a recommended item is recommended: its weakest variants, lowest average first, each a
    // map {variant, label, percent, text} ("minor thirds", 40, "minor thirds: 40 %"). Empty for
    // an item that is not recommended.
    Q_PROPERTY(QVariantList weakVariants READ weakVariants NOTIFY weakVariantsChanged)
    // The same in one line: "minor thirds: 40 %, major sixths: 55 %".
    Q_PROPERTY(QString explanation READ explanation NOTIFY weakVariantsChanged)
public:
    explicit PracticeItem(const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    double progress() const { return m_progress; }
    bool selected() const { return m_selected; }
    bool locked() const { return m_locked; }
    // Both store the value and always notify, even when it does not change.
    void setSelected(bool selected);
    void setLocked(bool locked);
    void setProgress(double progress);
    QVariantList weakVariants() const { return m_weakVariants; }
    QString explanation() const;
    void setWeakVariants(const QVariantList& variants);

    QString grade() const { return m_grade; }
    void setGrade(const QString& grade) { m_grade = grade; }
    const QList<LmsExerciseActivity*>& activities() const { return m_activities; }
    void addActivity(LmsExerciseActivity* activity) { m_activities.append(activity); }

signals:
    void progressChanged();
    void selectedChanged();
    void lockedChanged();
    void weakVariantsChanged();

private:
    QString m_name;
    QString m_grade;
    double m_progress = 0.0;
    bool m_selected = false;
    bool m_locked = false;
    QList<LmsExerciseActivity*> m_activities;
    QVariantList m_weakVariants;
};

class PracticeGroup : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QQmlListProperty<PracticeItem> items READ itemList NOTIFY itemsChanged)
public:
    explicit PracticeGroup(const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    QQmlListProperty<PracticeItem> itemList();
    // The group's items in display order; they are the group's QObject children.
    QList<PracticeItem*>& items() { return m_items; }
    const QList<PracticeItem*>& items() const { return m_items; }
    PracticeItem* item(const QString& name) const;

signals:
    void nameChanged();
    void itemsChanged();

private:
    QString m_name;
    QList<PracticeItem*> m_items;
};

class PracticeGroupModel : public RoleItemModel {
    Q_OBJECT
public:
    enum Roles { GroupNameRole = Qt::UserRole + 1,
                 ItemModelRole };
    explicit PracticeGroupModel(QObject* parent = nullptr);
};

class PracticeItemModel : public RoleItemModel {
    Q_OBJECT
public:
    enum Roles { ItemNameRole = Qt::UserRole + 10,
                 ItemProgressRole,
                 ItemSelectedRole,
                 ItemLockedRole,
                 ItemWeakVariantsRole,
                 ItemExplanationRole };
    explicit PracticeItemModel(const QList<PracticeItem*>& items, QObject* parent = nullptr);

    // "itemSelected" selects the row's item (the row itself keeps the value it was built with);
    // every other role is refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    PracticeItem* item(int row) const;

private:
    QList<QPointer<PracticeItem>> m_items;
};

class QmlFacadePractice : public QObject {
    Q_OBJECT
    Q_PROPERTY(PracticeGroupModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QmlFacadeCourseItem* activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(int totalSessions READ totalSessions NOTIFY statsChanged)
    Q_PROPERTY(int totalSkillPoints READ totalSkillPoints NOTIFY statsChanged)
    Q_PROPERTY(int lastPracticePoints READ lastPracticePoints NOTIFY statsChanged)
    Q_PROPERTY(QDate lastPracticeDate READ lastPracticeDate NOTIFY statsChanged)
public:
    // Creates the pseudo activity with its state record and course item; they live as long as
    // the process.
    explicit QmlFacadePractice(QObject* parent = nullptr);
    ~QmlFacadePractice() override;

    PracticeGroupModel* model() const { return mp_model; }
    QmlFacadeCourseItem* activity() const { return mp_activity; }
    int totalSessions() const { return m_totalSessions; }
    int totalSkillPoints() const { return m_totalSkillPoints; }
    int lastPracticePoints() const;
    QDate lastPracticeDate() const { return m_lastPracticeDate; }

    const QList<PracticeGroup*>& groups() const { return m_groups; }
    PracticeGroup* group(const QString& name) const;
    LmsQuestionActivity* pseudoActivity() const;

    Q_INVOKABLE void load(const QString& targetGrade = QString(), int count = 10, bool selectRecommended = true);
    Q_INVOKABLE bool prepare(int count, bool intelligent);
    Q_INVOKABLE void updateStats();

signals:
    void modelChanged();
    void activityChanged();
    void statsChanged();

private:
    void arrangeFixedGroups(QObject* holder);
    void dumpModel() const;
    void rebuildModels(QObject* holder);
    void prepareAssociations(int count, LmsAssociationList& associationList);
    // How many weak variants explain a recommended item.
    static const int kExplainedVariants = 3;
    void dumpAssociations() const;

    QList<PracticeGroup*> m_groups;
    PracticeGroupModel* mp_model = nullptr;
    QmlFacadeCourseItem* mp_activity = nullptr;
    int m_totalSessions = 0;
    int m_totalSkillPoints = 0;
    QDate m_lastPracticeDate;

    // The catalogue of the last load and of the one before: the UI may still hold the models of
    // the previous load while it rebinds, so a catalogue goes only when the next load replaces
    // its successor.
    QPointer<QObject> mp_catalogue;
    QPointer<QObject> mp_previousCatalogue;
};
