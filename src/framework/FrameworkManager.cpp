/*
 * Brings the framework up in a fixed order: the data directory, its single-program lock, the log
 * file, the store (copying the earlier product's store on a first start), then the statistics
 * engine and the navigation model, which finishInitialize wires to the store. When the file store
 * fails, continueWithoutStore runs that last step again on a store in memory. A successful login
 * leaves the manager owning the user session and hands the model a pointer to it. saveAnswer and
 * saveMark turn one call into store rows under the session's user id.
 */
#include "framework/FrameworkManager.h"

#include "debug/Debugging.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

TW_LOG_CHANNEL("fmwk");

namespace edufrmwk {

namespace {

// The product whose store an earlier release left behind, and this product's name for it.
const char* const kMigratingApp = "Velmora";
// Relative to the data directory: it climbs out of this product's folder into a sibling folder
// that holds the earlier store.
const char* const kEarlierDatabase = "../Morvanta/Morvanta.db";

} // namespace

FrameworkManager* FrameworkManager::instance()
{
    // Allocated once and never deleted, so the pointer stays valid even during static destruction;
    // a function-local static is created once, on the first call.
    static auto* manager = new FrameworkManager;
    return manager;
}

FrameworkManager::FrameworkManager() = default;
FrameworkManager::~FrameworkManager()
{
    // The navigation model outlives any manager: it must not keep this one's store or engine.
    if (mp_model && mp_model->getDatabase() == mp_database.get()) {
        mp_model->setDatabase(nullptr);
        mp_model->setStatisticsEngine(nullptr);
    }
    // The engine is held by a raw pointer and deleted here; the store goes afterwards, when
    // mp_database's unique_ptr member is destroyed.
    delete mp_statistics;
}

QString FrameworkManager::earlierDatabasePath(const QString& dataPath)
{
    return dataPath + QDir::separator() + QLatin1String(kEarlierDatabase);
}

int FrameworkManager::initialize(const QString& appName, const QString& version)
{
    m_appName = appName;
    m_version = version;
    QCoreApplication::setApplicationName(appName);
    QCoreApplication::setApplicationVersion(version);

    // No organisation name is set: the location ends in the application name.
    m_lastError.clear();
    // The folder may not exist yet, hence the mkpath below; an empty location is caught by the
    // assertion.
    m_dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    TW_ASSERT_MSG(m_dataPath.length(), "could not create data directory path.");
    // A folder that cannot be created is reported through debugAssertFailed with lastError already
    // set, and initialize then carries on past this point.
    if (!QDir(m_dataPath).exists() && !QDir::root().mkpath(m_dataPath)) {
        m_lastError = QStringLiteral("The data folder %1 cannot be created.").arg(QDir::toNativeSeparators(m_dataPath));
        const QByteArray message = QStringLiteral("could not create data directory. %1").arg(m_lastError).toUtf8();
        debugAssertFailed("QDir::root().mkpath(m_dataPath)", __FILE__, __LINE__, message.constData());
    }

    // One program per data directory. Taken before the log file is recreated, so that a start
    // next to a running (but hung) program loses none of its lines.
    if (!m_dataLock.isHeld()) {
        const QString lockFile = DataDirectoryLock::lockFilePath(m_dataPath, appName);
        // Only HeldElsewhere stops the start; any other outcome of acquire, such as a folder where
        // no lock file can be written, lets initialize go on.
        if (m_dataLock.acquire(lockFile) == DataDirectoryLock::HeldElsewhere) {
            m_lastError = QStringLiteral("%1 is already running but not responding: its data folder %2 is in use. "
                                         "Close the other %1 (or end its process) and start again.")
                              .arg(appName, QDir::toNativeSeparators(m_dataPath));
            return RC_IN_USE;
        }
        // Without a lock file (a read-only folder) the store check below says what is wrong.
    }

    debugSetupLogging(m_dataPath + QDir::separator() + appName + QStringLiteral(".log"),
                      QCoreApplication::arguments());
    logInfo("initializing framework...");

    m_dbPath = m_dataPath + QDir::separator() + appName + QStringLiteral(".db");
    // Migration happens only under the one application name and only while this product's own
    // store is absent, so an existing store is never replaced by the earlier one.
    if (appName == QLatin1String(kMigratingApp) && !QFile::exists(m_dbPath))
        migrateEarlierDatabase();

    // A fresh Database on each call; when it fails it stays in mp_database, and its reason is
    // copied so that continueWithoutStore can later replace it.
    mp_database = std::make_unique<Database>();
    int rc = mp_database->initialize(m_dbPath);
    if (rc != RC_OK) {
        m_lastError = mp_database->lastError();
        return rc;
    }

    return finishInitialize();
}

int FrameworkManager::finishInitialize()
{
    // The statistics engine reads the store; it takes the course and learner from the model.
    delete mp_statistics;
    mp_statistics = new StatisticsEngine;
    int rc = mp_statistics->set(mp_database.get());
    if (rc != RC_OK) {
        m_lastError = QStringLiteral("The progress store %1 cannot be read.").arg(QDir::toNativeSeparators(m_dbPath));
        return rc;
    }

    m_appPath = QCoreApplication::applicationDirPath();
    m_tempPath = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    TW_ASSERT(QDir(m_appPath).exists());
    TW_ASSERT(QDir(m_tempPath).exists());
    // From here on, relative paths resolve against the executable's folder.
    QDir::setCurrent(m_appPath);

    logInfo("framework initialized");
    logInfo("application name: %s", m_appName.toUtf8().constData());
    logInfo("application path: %s", m_appPath.toUtf8().constData());
    logInfo("data location: %s", m_dataPath.toUtf8().constData());
    logInfo("temp location: %s", m_tempPath.toUtf8().constData());

    // The model singleton may be created by this call; its constructor takes the singleton
    // manager's store, and the setters below overwrite that with this manager's store and engine.
    mp_model = FrameworkModel::instance();
    mp_model->setDatabase(mp_database.get());
    mp_model->setStatisticsEngine(mp_statistics);
    return RC_OK;
}

int FrameworkManager::continueWithoutStore()
{
    if (m_appName.isEmpty())
        return RC_FAILED; // initialize never ran
    logWarn("running without the progress store %s: nothing of this session is saved",
            m_dbPath.toUtf8().constData());
    // The file store is replaced only after the in-memory one initialised; if that fails,
    // mp_database keeps the failed store and the error is returned.
    auto memory = std::make_unique<Database>();
    int rc = memory->initializeInMemory();
    if (rc != RC_OK)
        return rc;
    mp_database = std::move(memory);
    // Set before finishInitialize, so isWithoutStore reports true even if that later step fails.
    m_withoutStore = true;
    return finishInitialize();
}

void FrameworkManager::migrateEarlierDatabase()
{
    const QString oldPath = earlierDatabasePath(m_dataPath);
    if (!QFile::exists(oldPath))
        return;
    logInfo("upgrading database...");
    // QFile::copy does not overwrite an existing target; the caller runs this only while m_dbPath
    // is absent.
    if (!QFile::copy(oldPath, m_dbPath)) {
        logError("could not copy '%s' to '%s'", oldPath.toUtf8().constData(), m_dbPath.toUtf8().constData());
        return;
    }
    // A transaction the earlier product left unfinished is rolled back from its journal.
    const QString oldJournal = oldPath + QStringLiteral("-journal");
    // The journal is copied next to the new file under the matching name, so SQLite finds it when
    // it opens the copy.
    if (QFile::exists(oldJournal) && !QFile::copy(oldJournal, m_dbPath + QStringLiteral("-journal")))
        logWarn("could not copy the journal of '%s'", oldPath.toUtf8().constData());
}

int FrameworkManager::setCourse(LmsCourse* course)
{
    logEntry();
    TW_ASSERT(mp_model);
    if (mp_model)
        mp_model->setCourse(course);
    return RC_OK;
}

UserSession* FrameworkManager::getUserSession() const
{
    // --- navigation model hook: the model will report the session it was handed.
    return mp_session.get();
}

int FrameworkManager::login(const QString& name, const QString& password, UserSession** out)
{
    logEntry();
    // A name or password that consists only of spaces becomes empty and is refused with 201;
    // surrounding spaces never count.
    const QString userName = name.trimmed();
    const QString userPassword = password.trimmed();
    if (userName.isEmpty() || userPassword.isEmpty())
        return RC_BAD_ARGUMENT;
    // mp_session is never reset in this file, so each manager accepts one login; a second one is
    // refused.
    if (getUserSession()) {
        logError("User session exists???");
        return RC_DENIED;
    }
    TW_ASSERT(mp_database);
    if (!mp_database)
        return RC_FAILED;
    std::unique_ptr<UserInfo> info;
    // getUser's own code is passed on: 205 for an unknown name, 203 when the lookup statement
    // fails.
    const int rc = mp_database->getUser(userName, info);
    if (rc != RC_OK) {
        logError("No such user.");
        return rc;
    }
    // A plain comparison of the stored text with the trimmed input.
    if (info->password != userPassword) {
        logError("Password mismatch.");
        return RC_DENIED;
    }
    // The session takes ownership of the UserInfo; the caller and the model only get raw pointers,
    // which stay valid as long as this manager lives.
    mp_session = std::make_unique<UserSession>(std::move(info));
    if (out)
        *out = mp_session.get();
    if (mp_model)
        mp_model->setUserSession(mp_session.get());
    return RC_OK;
}

int FrameworkManager::createUser(const UserInfo& info)
{
    TW_ASSERT(mp_database);
    if (!mp_database)
        return RC_FAILED;
    return mp_database->createUser(info);
}

int FrameworkManager::saveAnswer(UserSession* session, const QString& activityPath, const QStringList& ownTags,
                                 double outcome)
{
    logEntry();
    TW_ASSERT(session);
    TW_ASSERT(mp_database);
    if (!session || !mp_database)
        return RC_FAILED;
    // With tags {"a","b"} two rows are written, under path@a and path@b; with no tags, one row
    // under path@ (an empty tag).
    const QStringList tags = ownTags.isEmpty() ? QStringList{QString()} : ownTags;
    int rc = RC_OK;
    for (const QString& tag : tags) {
        // Every tag is written, even after a failure; rc carries the last tag's result, while
        // earlier results are checked only by the assertion.
        rc = mp_database->saveAnswer(session->getUserInfo()->id, VariantKey{activityPath, tag}, outcome);
        TW_ASSERT(rc == RC_OK);
    }
    return rc;
}

int FrameworkManager::saveMark(UserSession* session, const QString& cleanPath, double mark, int ratingDelta,
                               bool aborted)
{
    logEntry();
    TW_ASSERT(session);
    TW_ASSERT(mp_database);
    if (!session || !mp_database)
        return RC_FAILED;
    // getMarks with validOnly tells aborted attempts apart by this -1.
    const int rc = mp_database->saveMark(session->getUserInfo()->id, cleanPath, aborted ? -1.0 : mark, ratingDelta);
    TW_ASSERT(rc == RC_OK);
    return rc;
}

} // namespace edufrmwk
