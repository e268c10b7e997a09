// Course navigation: joins the loaded course with the logged-in learner's stored progress,
// applies the progression rules (completion climbs the tree and unlocks what follows) and
// chooses the activity that comes after the current one.
#pragma once

#include "lms/LmsElement.h"

#include <QString>
#include <set>

namespace edufrmwk {

class Database;
class StatisticsEngine;
class UserSession;

class FrameworkModel {
public:
    enum Notification {
        NotifyCourse = 1,
        NotifyUserSession = 2,
        NotifyModule = 4,
        NotifyActivity = 8,
    };

    class Observer {
    public:
        // Both a name and at least one notification bit are required.
        Observer(const QString& name, int flags);
        virtual ~Observer() = default;
        // Called once per change with a single notification bit the observer asked for.
        virtual void notify(FrameworkModel* model, int what) = 0;

        QString name;
        int flags = 0;
    };

    // The process-wide model, created on first use on the framework manager's store.
    static FrameworkModel* instance();

    // Separate models exist only in tests; the program uses instance().
    explicit FrameworkModel(Database* database);
    FrameworkModel(const FrameworkModel&) = delete;
    FrameworkModel& operator=(const FrameworkModel&) = delete;

    // The store the states are written to (the framework manager hands over its own).
    void setDatabase(Database* database) { mp_database = database; }
    Database* getDatabase() const { return mp_database; }
    // The engine asked by saveRating; without one the framework manager's engine is used.
    void setStatisticsEngine(StatisticsEngine* engine) { mp_statistics = engine; }

    // Once only. Every element must already carry an ElementState record.
    void setCourse(LmsCourse* course);
    LmsCourse* getCourse() const { return mp_lmsCourse; }

    // Loads (creating where missing) the learner's state of every element, unlocks the first
    // grade of a new learner and chooses the initial activity when none was stored. The session
    // is not owned: the framework manager keeps it for the life of the process.
    void setUserSession(UserSession* session);
    UserSession* getUserSession() const { return mp_userSession; }

    void setCurrentModule(LmsModuleElement* module);
    LmsModuleElement* getCurrentModule() const { return mp_module; }

    // The current activity; on first use the stored selection (or, when it names nothing any
    // more, a replacement near the start of the course).
    LmsActivityElement* getCurrentActivity();
    // Makes `activity` current and stores the selection.
    void setCurrentActivity(LmsActivityElement* activity);
    // The activity to offer after `from`; reads states only. Always an activity of the course.
    LmsActivityElement* getNextActivity(LmsActivityElement* from);

    ElementStateValue getState(const LmsElement* element) const;
    // Stores a changed state and runs the progression rules on completion; an equal state
    // stores nothing.
    void setElementState(LmsElement* element, ElementStateValue value);
    // Unlocks a still locked module with its non-empty child modules and their first children.
    void unlockModule(LmsModuleElement* module);
    // Completed activities below `module`, counted through sub-modules.
    int countCompleted(const LmsModuleElement* module) const;
    // Stores the learner's current rating; the store's result.
    [[nodiscard]] int saveRating(bool isPractice);

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

private:
    void notify(int what);
    int userId() const;
    void loadElementStates();
    void propagateCompletion(LmsElement* element);

    LmsActivityElement* firstUnlockedActivity(const LmsModuleElement* subject, int from, int to) const;
    LmsActivityElement* searchSubjects(const LmsModuleElement* grade, int from, int to) const;
    LmsActivityElement* searchGrades(const LmsModuleElement* root, int from, int to) const;
    LmsActivityElement* sequentialActivity(LmsActivityElement* from) const;

    std::set<Observer*> m_observers;
    LmsCourse* mp_lmsCourse = nullptr;
    UserSession* mp_userSession = nullptr;
    LmsModuleElement* mp_module = nullptr;
    LmsActivityElement* mp_activity = nullptr;
    Database* mp_database = nullptr;
    StatisticsEngine* mp_statistics = nullptr;
};

// Every activity below `root`, in pre-order (parents before children, children in list order).
QList<LmsActivityElement*> activitiesInOrder(const LmsElement* root);
bool isTestActivity(const LmsElement* element);

} // namespace edufrmwk
