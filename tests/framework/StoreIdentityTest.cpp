// Our own store against other programs' SQLite files at the store's path: a new store is stamped,
// an earlier unstamped store is recognised by its tables, anything else is refused and left
// byte-for-byte as it was.
#include "FrameworkTestSupport.h"
#include "framework/Database.h"
#include "framework/StoreIdentity.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace edufrmwk;

namespace {

// Makes a SQLite file with plain sqlite3 calls, as another program would.
void makeSqlite(const QString& path, const char* sql)
{
    // A fatal failure here returns only from this helper, so the calling test goes on with
    // whatever file exists; the file is made with raw sqlite3 rather than Database so that no
    // stamp or extra table of the store is added.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    // sqlite3_exec runs every semicolon-separated statement of the case in turn; the SQLite error
    // text, or an empty string when none was set, goes into the failure message.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

quint32 applicationIdOf(const QString& path)
{
    // The first 100 bytes are the SQLite file header, where the application id is the four-byte
    // big-endian integer at offset 68; a missing or shorter file yields 0.
    const QByteArray h = fwtest::fileBytes(path).left(100);
    if (h.size() < 72)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(h.constData()) + 68;
    // Bytes are combined most significant first, so 00 00 04 d2 gives 0x000004d2, which is 1234.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

class StoreIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Info-level log lines are collected so the refusal tests can look for the message
        // Database writes, and earlier recorded assertions are dropped so TearDown judges only
        // this test.
        twtest::captureLog(&lines, LOG_INFO_LEVEL);
        twtest::recordedAssertions().clear();
    }
    void TearDown() override
    {
        twtest::stopCapturingLog();
        // Any assertion recorded while the test ran fails it, and all of them are listed in the
        // failure message.
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
    }
    // Every test gets its own temporary directory, so file names never clash between tests and
    // nothing outlives the fixture.
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QStringList lines;
};

TEST_F(StoreIdentityTest, NewStoreIsStampedAndRecognised)
{
    const QString file = path("new.db");
    // With no file at the path yet, the store is reported absent, not foreign.
    EXPECT_EQ(identifyStore(file).kind, StoreKind::Absent);
    {
        Database db;
        ASSERT_EQ(db.initialize(file), RC_OK);
        EXPECT_TRUE(db.lastError().isEmpty());
    }
    EXPECT_EQ(applicationIdOf(file), kStoreApplicationId);
    const StoreIdentity id = identifyStore(file);
    EXPECT_EQ(id.kind, StoreKind::Ours);
    EXPECT_TRUE(id.stamped);
    // And it opens again, as ours.
    Database again;
    // A stamped store passes identification again on a second initialize.
    EXPECT_EQ(again.initialize(file), RC_OK);
}

TEST_F(StoreIdentityTest, EarlierUnstampedStoreIsRecognisedByItsTablesAndStamped)
{
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        // All nine tables, as every earlier release made them.
        {"full", "CREATE TABLE users (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL, password VARCHAR(32) "
                 "NOT NULL DEFAULT 'zebrafox', admin BOOLEAN DEFAULT 'false');"
                 "CREATE TABLE user_properties (id INTEGER PRIMARY KEY, name VARCHAR(32) NOT NULL, value VARCHAR(32), "
                 "user_id INTEGER NOT NULL);"
                 "CREATE TABLE user_sessions (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL);"
                 "CREATE TABLE element_state (id INTEGER PRIMARY KEY, path VARCHAR(32) NOT NULL, user_id INTEGER NOT NULL, "
                 "completed_ts DATETIME, state VARCHAR(32), selected BOOLEAN DEFAULT 'false');"
                 "CREATE TABLE answers (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, variant VARCHAR(32) NOT NULL, "
                 "timestamp DATETIME NOT NULL, correctness DOUBLE NOT NULL);"
                 "CREATE TABLE marks (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, path VARCHAR(32) NOT NULL, mark "
                 "DOUBLE NOT NULL, ratingDelta INTEGER DEFAULT 0, timestamp DATETIME NOT NULL);"
                 "CREATE TABLE ratings (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, timestamp DATETIME NOT NULL, "
                 "rating INTEGER DEFAULT 0, practice BOOLEAN DEFAULT 'false');"
                 "CREATE TABLE settings (name VARCHAR(128) PRIMARY KEY, value VARCHAR(128) NOT NULL);"
                 "CREATE TABLE journal (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, timestamp DATETIME NOT NULL, "
                 "type VARCHAR(32) NOT NULL, json VARCHAR(32) NOT NULL);"
                 "INSERT INTO users (name, password) VALUES ('user', 'zebrafox');"
                 "INSERT INTO users (name, password) VALUES ('veteran', 'old');"},
        // An older store without the later tables: they are added.
        {"older", "CREATE TABLE users (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL, password VARCHAR(32) "
                  "NOT NULL DEFAULT 'zebrafox', admin BOOLEAN DEFAULT 'false');"
                  "INSERT INTO users (name, password) VALUES ('veteran', 'old');"},
    };
    for (const Case& c : cases) {
        const QString file = path(c.name);
        makeSqlite(file, c.sql);
        // Identification runs before any Database opens the file, so the store is still unstamped
        // and can be recognised only by its tables.
        const StoreIdentity id = identifyStore(file);
        EXPECT_EQ(id.kind, StoreKind::Ours) << c.name << ": " << id.reason.toStdString();
        EXPECT_FALSE(id.stamped) << c.name;
        Database db;
        ASSERT_EQ(db.initialize(file), RC_OK) << c.name << ": " << db.lastError().toStdString();
        std::unique_ptr<UserInfo> veteran;
        // The row inserted by the fake earlier release is still readable, showing initialize keeps
        // existing data.
        EXPECT_EQ(db.getUser("veteran", veteran), RC_OK) << c.name;
        // The "older" case lacks journal, so this shows the missing tables are created.
        EXPECT_EQ(fwtest::column(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'journal'"),
                  QStringList{"1"})
            << c.name;
        EXPECT_EQ(applicationIdOf(file), kStoreApplicationId) << c.name << ": stamped once recognised";
    }
}

TEST_F(StoreIdentityTest, ForeignFilesAreRefusedUntouched)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* reason;
    };
    const Case cases[] = {
        {"other program's tables", "CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT); INSERT INTO photos (path) VALUES ('a.jpg');",
         "has no \"users\" table"},
        {"users among other tables", "CREATE TABLE users (id INTEGER PRIMARY KEY, login TEXT); CREATE TABLE orders (id INTEGER);",
         "tables the store never has (orders)"},
        {"another application id", "PRAGMA application_id = 1234; CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT);",
         "application id 0x000004d2"},
        {"no tables at all", "PRAGMA user_version = 7;", "holds no tables"},
        {"write-ahead log", "PRAGMA journal_mode = WAL; CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT);",
         "write-ahead-log"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Files are named by case number because the case names contain spaces and apostrophes.
        const QString file = path(QByteArray::number(++n) + ".db");
        makeSqlite(file, c.sql);
        // The bytes and the directory listing are taken before any check, so changed contents and
        // any journal or WAL files created beside the store can both be detected afterwards.
        const QByteArray before = fwtest::fileBytes(file);
        const QStringList beside = QDir(dir.path()).entryList(QDir::Files);
        ASSERT_FALSE(before.isEmpty()) << c.name;
        const StoreIdentity id = identifyStore(file);
        EXPECT_EQ(id.kind, StoreKind::Foreign) << c.name;
        EXPECT_TRUE(id.reason.contains(QLatin1String(c.reason))) << c.name << ": " << id.reason.toStdString();

        // Clearing the captured lines leaves only what this initialize logs for the check below.
        lines.clear();
        Database db;
        // A foreign file makes initialize fail with RC_OPEN_FAILED and leaves the Database closed.
        EXPECT_EQ(db.initialize(file), RC_OPEN_FAILED) << c.name;
        EXPECT_FALSE(db.isOpen()) << c.name;
        EXPECT_EQ(fwtest::fileBytes(file), before) << c.name << ": the file was changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), beside) << c.name << ": files appeared beside it";
        // The learner's message names the file and says why; the log too.
        EXPECT_TRUE(db.lastError().contains(file)) << db.lastError().toStdString();
        EXPECT_TRUE(db.lastError().contains(QStringLiteral("not a progress store of this program"))) << db.lastError().toStdString();
        EXPECT_TRUE(db.lastError().contains(QStringLiteral("left untouched"))) << db.lastError().toStdString();
        // The log line quotes the full path, matching the text in lastError.
        EXPECT_TRUE(fwtest::anyLineContains(lines, QStringLiteral("cannot open database '%1': not a store of this program").arg(file)))
            << lines.join('\n').toStdString();
    }
}

TEST_F(StoreIdentityTest, EveryRefusalNamesTheStore)
{
    // The learner reads these in the fatal dialog: each names the file and the reason.
    const QString readOnly = path("readonly.db");
    {
        Database db;
        // The store is first created normally, so the later refusal comes from the permissions
        // alone.
        ASSERT_EQ(db.initialize(readOnly), RC_OK);
    }
    // Removing every write bit leaves a valid store of ours that initialize must still refuse.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Database db;
    EXPECT_EQ(db.initialize(readOnly), RC_OPEN_FAILED);
    // The whole message is fixed, so it is compared exactly.
    EXPECT_EQ(db.lastError(), QStringLiteral("The progress store %1 is read-only.").arg(readOnly));

    const QString garbage = path("garbage.db");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These bytes are not a SQLite header, giving a file that is neither absent nor a readable
        // database.
        f.write("not a database at all, not even close; " + QByteArray(200, 'x'));
    }
    Database db2;
    EXPECT_EQ(db2.initialize(garbage), RC_OPEN_FAILED);
    // Only the prefix is compared, since the reason text after the colon is not fixed by this
    // test.
    EXPECT_TRUE(db2.lastError().startsWith(QStringLiteral("The progress store %1 cannot be used: ").arg(garbage)))
        << db2.lastError().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Assertions are recorded from the start so each fixture's TearDown can fail a test that
    // raised any.
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
