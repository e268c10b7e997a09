/*
 * Exercises the framework manager against a throwaway data home: directory, log and store setup,
 * login rules, user creation, the one-time copy of an earlier store, and saving answers and marks.
 * The fixture points XDG_DATA_HOME at a fresh temporary directory for each test and, once the
 * manager has initialised, gathers every later log line into `lines`. Tests clear `lines` between
 * steps and read the log file directly for anything written during initialize itself. TearDown
 * restores the working directory, which initialize changes, and fails the test if any framework
 * assertion was recorded.
 */
#include "FrameworkTestSupport.h"
#include "framework/FrameworkManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace edufrmwk;
using fwtest::column;

namespace {

class FrameworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        twtest::recordedAssertions().clear();
        savedCwd = QDir::currentPath();
    }
    void TearDown() override
    {
        twtest::stopCapturingLog();
        QDir::setCurrent(savedCwd);
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
    }
    // Starts capturing after initialize, which sets up its own log file.
    int initialize(FrameworkManager& fm, const QString& app)
    {
        const int rc = fm.initialize(app, "1.5.543");
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        return rc;
    }
    // A store of the earlier product beside this one's data directory, holding one extra user.
    QString makeEarlierDatabase()
    {
        // Placed under the same data home that initialize uses, in a directory of its own beside
        // the application's.
        const QString oldPath = home.filePath("Morvanta/Morvanta.db");
        Database old;
        EXPECT_EQ(old.initialize(oldPath), RC_OK);
        UserInfo info;
        info.name = "veteran";
        info.password = "old";
        // The extra account lets a test tell whether this store's users reached the new one.
        EXPECT_EQ(old.createUser(info), RC_OK);
        return oldPath;
    }

    QTemporaryDir home;
    QString savedCwd;
    QStringList lines;
};

// The data path is the data home plus the application name, with store and log named after the
// application; initialize also sets Qt's application name and version and makes the application
// directory current.
TEST_F(FrameworkManagerTest, InitializeSetsUpDirectoriesLogAndStore)
{
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "TonwickTest"), RC_OK);
    const QString data = home.filePath("TonwickTest");
    EXPECT_EQ(fm.getDataPath(), data);
    EXPECT_EQ(fm.getAppName(), "TonwickTest");
    EXPECT_EQ(fm.getVersion(), "1.5.543");
    EXPECT_EQ(QCoreApplication::applicationName(), "TonwickTest");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.5.543");
    EXPECT_EQ(fm.getDbPath(), data + "/TonwickTest.db");
    EXPECT_EQ(fm.getAppPath(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(QDir::currentPath(), fm.getAppPath());
    EXPECT_TRUE(QDir(fm.getTempPath()).exists());
    ASSERT_NE(fm.getDatabase(), nullptr);
    EXPECT_TRUE(fm.getDatabase()->isOpen());
    EXPECT_TRUE(QFile::exists(data + "/TonwickTest.db"));

    // Read from the file, because these lines are written before the capture sink exists.
    const QByteArray log = fwtest::fileBytes(data + "/TonwickTest.log");
    EXPECT_TRUE(log.contains("initializing framework...")) << log.constData();
    EXPECT_TRUE(log.contains("framework initialized"));
    EXPECT_TRUE(log.contains(QStringLiteral("data location: %1").arg(data).toUtf8()));
}

TEST_F(FrameworkManagerTest, InitializeReturnsTheStoreFailureAndKeepsTheFile)
{
    const QString data = home.filePath("TonwickTest");
    ASSERT_TRUE(QDir().mkpath(data));
    // The length is given because the literal begins with a zero byte, which would otherwise end
    // it at once.
    const QByteArray garbage("\x00\x01 not a store \xff", 17);
    {
        QFile f(data + "/TonwickTest.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    FrameworkManager fm;
    // A file that is not a store makes initialize return RC_OPEN_FAILED, and the file is left byte
    // for byte as it was.
    EXPECT_EQ(initialize(fm, "TonwickTest"), RC_OPEN_FAILED);
    EXPECT_EQ(fwtest::fileBytes(data + "/TonwickTest.db"), garbage);
    EXPECT_TRUE(fwtest::fileBytes(data + "/TonwickTest.log").contains("cannot open database"));
}

TEST_F(FrameworkManagerTest, LoginTrimsAndReportsEachRefusal)
{
    // Each refusal with its code and, when not null, a text expected in the log; both argument
    // refusals are checked by code only. A password differing only in case is refused like a wrong
    // one.
    const struct {
        const char* name;
        const char* password;
        int rc;
        const char* line;
    } refused[] = {
        {"", "zebrafox", RC_BAD_ARGUMENT, nullptr},
        {"user", "   ", RC_BAD_ARGUMENT, nullptr},
        {"stranger", "zebrafox", RC_NO_SUCH_USER, "No such user."},
        {"user", "zebra", RC_DENIED, "Password mismatch."},
        {"user", "Zebrafox", RC_DENIED, "Password mismatch."},
    };
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "TonwickTest"), RC_OK);
    for (const auto& c : refused) {
        lines.clear();
        UserSession* session = nullptr;
        EXPECT_EQ(fm.login(c.name, c.password, &session), c.rc) << c.name << "/" << c.password;
        EXPECT_EQ(session, nullptr);
        if (c.line) {
            EXPECT_TRUE(fwtest::anyLineContains(lines, c.line)) << c.line;
        }
    }
    EXPECT_EQ(fm.getUserSession(), nullptr);

    UserSession* session = nullptr;
    // Surrounding blanks, tabs included, are trimmed from both name and password before they are
    // checked.
    ASSERT_EQ(fm.login("  user \t", " zebrafox ", &session), RC_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(fm.getUserSession(), session);
    EXPECT_EQ(session->getUserInfo()->name, "user");
    EXPECT_EQ(session->getUserInfo()->admin, 0);

    lines.clear();
    UserSession* second = nullptr;
    // While a session exists a further login is refused even with another account's credentials,
    // and the first session stays current.
    EXPECT_EQ(fm.login("admin", "vexal", &second), RC_DENIED);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(fwtest::anyLineContains(lines, "User session exists???"));
    EXPECT_EQ(fm.getUserSession()->getUserInfo()->name, "user");
}

TEST_F(FrameworkManagerTest, CreatedUserCanLogIn)
{
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "TonwickTest"), RC_OK);
    UserInfo info;
    info.name = "d'Arcy";
    info.password = "s3cret";
    EXPECT_EQ(fm.createUser(info), RC_OK);
    // A second create with the same name is refused with RC_EXISTS; the apostrophe in the name
    // survives storage, as the session's name shows.
    EXPECT_EQ(fm.createUser(info), RC_EXISTS);
    EXPECT_EQ(fm.login(" d'Arcy", "s3cret"), RC_OK);
    EXPECT_EQ(fm.getUserSession()->getUserInfo()->name, "d'Arcy");
}

TEST_F(FrameworkManagerTest, EarlierProductStoreIsCopiedOnlyForVelmora)
{
    const QString oldPath = makeEarlierDatabase();
    const QByteArray oldBytes = fwtest::fileBytes(oldPath);

    FrameworkManager other;
    // Under any other application name the earlier store is ignored: its user is missing and no
    // upgrade is logged.
    ASSERT_EQ(initialize(other, "QTR-Zoz2"), RC_OK);
    std::unique_ptr<UserInfo> veteran;
    EXPECT_EQ(other.getDatabase()->getUser("veteran", veteran), RC_NO_SUCH_USER);
    EXPECT_FALSE(fwtest::anyLineContains(lines, "upgrading database..."));

    // Capture from the first manager stops before a second initialize adds another sink to the
    // same logger.
    twtest::stopCapturingLog();
    lines.clear();
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "Velmora"), RC_OK);
    // The upgrade happens inside initialize, before the sink exists, so the log file is checked
    // instead of `lines`.
    EXPECT_TRUE(fwtest::fileBytes(home.filePath("Velmora/Velmora.log")).contains("upgrading database..."));
    ASSERT_EQ(fm.getDatabase()->getUser("veteran", veteran), RC_OK);
    EXPECT_EQ(veteran->password, "old");
    EXPECT_EQ(fm.login("veteran", "old"), RC_OK);
    // The copied account follows the two the store starts with.
    EXPECT_EQ(column(*fm.getDatabase(), "SELECT name FROM users ORDER BY id"),
              QStringList({"user", "admin", "veteran"}));
    EXPECT_EQ(fwtest::fileBytes(oldPath), oldBytes) << "the earlier store is only read";
}

TEST_F(FrameworkManagerTest, ExistingVelmoraStoreIsNotReplaced)
{
    makeEarlierDatabase();
    {
        // The first manager is destroyed at the end of this block, so its store is closed before
        // the second opens it.
        FrameworkManager first;
        ASSERT_EQ(first.initialize("Velmora", "1"), RC_OK);
        ASSERT_EQ(first.getDatabase()->saveSetting("mine", "yes"), RC_OK);
    }
    twtest::stopCapturingLog();
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "Velmora"), RC_OK);
    QString value;
    // The setting from the first run is still there, so the existing store was not replaced by the
    // copy.
    EXPECT_EQ(fm.getDatabase()->getSetting("mine", value), RC_OK);
    EXPECT_FALSE(fwtest::fileBytes(home.filePath("Velmora/Velmora.log")).contains("upgrading database..."));
}

TEST_F(FrameworkManagerTest, AnswersPerOwnTagAndAbortedMarks)
{
    FrameworkManager fm;
    ASSERT_EQ(initialize(fm, "TonwickTest"), RC_OK);
    UserSession* session = nullptr;
    ASSERT_EQ(fm.login("user", "zebrafox", &session), RC_OK);
    Database& db = *fm.getDatabase();

    // Each tag of the list gives its own row, path@tag, in list order; an empty list gives one row
    // ending in @.
    EXPECT_EQ(fm.saveAnswer(session, "Grade 1/Intervals/Quiz", {"interval", "melody"}, 0.75), RC_OK);
    EXPECT_EQ(fm.saveAnswer(session, "Grade 1/Rhythm/Beat", {}, 1.0), RC_OK);
    EXPECT_EQ(column(db, "SELECT variant FROM answers ORDER BY id"),
              QStringList({"Grade 1/Intervals/Quiz@interval", "Grade 1/Intervals/Quiz@melody", "Grade 1/Rhythm/Beat@"}));
    EXPECT_EQ(column(db, "SELECT DISTINCT user_id FROM answers"),
              QStringList({QString::number(session->getUserInfo()->id)}));

    EXPECT_EQ(fm.saveMark(session, "Grade 1/Intervals/Quiz", 0.6, 12, false), RC_OK);
    // With the flag true the stored mark is -1.0 whatever mark was given.
    EXPECT_EQ(fm.saveMark(session, "Grade 1/Intervals/Quiz", 0.6, 0, true), RC_OK);
    QList<MarkRecord> marks;
    ASSERT_EQ(db.getMarks(session->getUserInfo()->id, marks, "", false, -1), RC_OK);
    ASSERT_EQ(marks.size(), 2);
    // Here the row saved second comes back first.
    EXPECT_DOUBLE_EQ(marks[0].mark, -1.0);
    EXPECT_DOUBLE_EQ(marks[1].mark, 0.6);
    EXPECT_EQ(marks[1].ratingDelta, 12);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
