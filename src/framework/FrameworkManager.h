// The entry object of the learning framework: the application's identity and directories, the
// log file, the store, the statistics engine and navigation model, the login, and the writing
// of answers and marks for the logged-in learner.
#pragma once

#include "framework/Database.h"
#include "framework/UserSession.h"

#include <QString>
#include <QStringList>
#include <memory>

class LmsCourse;
class LmsElement;
class LmsQuestion;

namespace edufrmwk {

class FrameworkModel;    // course navigation and element state
class StatisticsEngine;  // ratings and skills from the stored answers

class FrameworkManager {
public:
    // The process-wide manager, created empty on first use and never destroyed.
    static FrameworkManager* instance();

    // Separate managers exist only in tests; the program uses instance().
    FrameworkManager();
    ~FrameworkManager();
    FrameworkManager(const FrameworkManager&) = delete;
    FrameworkManager& operator=(const FrameworkManager&) = delete;

    // Names the application, creates its data directory, starts the log file there, opens the
    // store (copying the earlier product's store on first start of "Velmora") and creates the
    // statistics engine and the navigation model. A store failure is returned (202, 200).
    [[nodiscard]] int initialize(const QString& appName, const QString& version);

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
};

} // namespace edufrmwk
