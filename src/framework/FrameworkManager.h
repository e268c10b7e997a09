// The entry object of the learning framework: the application's identity and directories, the
// log file, the store, the statistics engine and navigation model, the login, and the writing
// of answers and marks for the logged-in learner.
#pragma once

#include "framework/DataDirectoryLock.h"
#include "framework/Database.h"
#include "framework/UserSession.h"

#include <QString>
#include <QStringList>
#include <memory>

class LmsCourse;
class LmsElement;
class LmsQuestion;

namespace edufrmwk {

class FrameworkModel;   // course navigation and element state
class StatisticsEngine; // ratings and skills from the stored answers

class FrameworkManager {
public:
    // The process-wide manager, created empty on first use and never destroyed.
    static FrameworkManager* instance();

    // Separate managers exist only in tests; the program uses instance().
    FrameworkManager();
    ~FrameworkManager();
    FrameworkManager(const FrameworkManager&) = delete;
    FrameworkManager& operator=(const FrameworkManager&) = delete;

    // Names the application, creates its data directory, takes the directory's lock, starts the
    // log file there, opens the store (copying the earlier product's store on first start of
    // "Velmora") and creates the statistics engine and the navigation model. A store failure is
    // returned (202, 200); 206 when another process holds the data directory (a running
    // program that did not answer the second start): then neither the log nor the store is
    // touched. lastError() says why, naming the path.
    [[nodiscard]] int initialize(const QString& appName, const QString& version);
    // Why the last initialize failed, for the learner: reason and path. Empty after success.
    const QString& lastError() const { return m_lastError; }
    // After a failed store (the learner chose to go on): the rest of initialize on a store in
    // memory, so the program runs and nothing of the session is saved. 0 on success.
    [[nodiscard]] int continueWithoutStore();
    // True when the session runs on the in-memory store: nothing is saved.
    bool isWithoutStore() const { return m_withoutStore; }
    // Gives up the data directory's lock, so that a program started from this one (a restart)
    // can take it.
    void releaseDataDirectory() { m_dataLock.release(); }

    Database* getDatabase() const { return mp_database.get(); }
    StatisticsEngine* getStatisticsEngine() const { return mp_statistics; }
    FrameworkModel* getModel() const { return mp_model; }
    const QString& getAppName() const { return m_appName; }
    const QString& getVersion() const { return m_version; }
    const QString& getAppPath() const { return m_appPath; }
    const QString& getDataPath() const { return m_dataPath; }
    const QString& getTempPath() const { return m_tempPath; }
    const QString& getDbPath() const { return m_dbPath; }

    // Hands the loaded course to the navigation model; 0.
    int setCourse(LmsCourse* course);

    // Name and password are trimmed. 0 and a new session (also in *out); 201 for an empty name
    // or password; 203 when a session exists already or the password differs; 205 for an
    // unknown name.
    [[nodiscard]] int login(const QString& name, const QString& password, UserSession** out = nullptr);
    // The session of the successful login; null before.
    UserSession* getUserSession() const;

    [[nodiscard]] int createUser(const UserInfo& info);

    // One answer row per own tag of the question (one with an empty tag when it has none),
    // under the clean path of its activity.
    [[nodiscard]] int saveAnswer(UserSession* session, const LmsQuestion* lmsQuestion, double outcome);
    [[nodiscard]] int saveAnswer(UserSession* session, const QString& activityPath, const QStringList& ownTags, double outcome);

    // An aborted attempt is stored as mark -1.
    [[nodiscard]] int saveMark(UserSession* session, const LmsElement* element, double mark, int ratingDelta, bool aborted);
    [[nodiscard]] int saveMark(UserSession* session, const QString& cleanPath, double mark, int ratingDelta, bool aborted);

    // Where the earlier product kept its store, seen from this product's data directory.
    static QString earlierDatabasePath(const QString& dataPath);

private:
    void migrateEarlierDatabase();
    // initialize after the store is open: statistics engine, paths, navigation model.
    [[nodiscard]] int finishInitialize();

    FrameworkModel* mp_model = nullptr;
    QString m_dbPath;
    std::unique_ptr<Database> mp_database;
    StatisticsEngine* mp_statistics = nullptr;
    QString m_appName;
    QString m_version;
    QString m_appPath;
    QString m_dataPath;
    QString m_tempPath;
    // Owned here for the life of the process; the navigation model is handed a pointer.
    std::unique_ptr<UserSession> mp_session;
    DataDirectoryLock m_dataLock;
    QString m_lastError;
    bool m_withoutStore = false;
};

} // namespace edufrmwk
