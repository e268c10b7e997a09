// The classroom sign-in: online at a real class service, the local account it keeps, the local
// sign-on while the service is down, and a log that never carries the password.
#include "CloudTestSupport.h"
#include "cloud/CloudSignIn.h"
#include "cloud/Web.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/UserSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace cloudtest;
using edufrmwk::Database;
using edufrmwk::FrameworkManager;
using edufrmwk::JournalEntry;
using edufrmwk::UserInfo;
using edufrmwk::VariantKey;

namespace {

// Passed to initialize and also the base name of the log file that
// NoLogLineCarriesThePasswordEvenAtTrace reads back.
const QString kApp = QStringLiteral("TonwickSignInTest");

// One start of the program: its framework (store, log file, session) and its cloud client.
struct Program {
    FrameworkManager fm;
    Web web;

    // The framework is initialized first, then handed to the client; 3 s per request keeps
    // failures quick.
    explicit Program(const QString& baseUrl)
    {
        EXPECT_EQ(fm.initialize(kApp, QStringLiteral("1.5.543")), edufrmwk::RC_OK);
        web.setFramework(&fm);
        web.setTimeout(3000);
        web.setBaseUrl(baseUrl);
    }
    // The periodic timer is stopped before the members are destroyed (web first, then fm), so no
    // tick reaches a torn-down framework.
    ~Program() { web.stopPeriodicSync(); }
    Database* db() const { return fm.getDatabase(); }
    // Returns null when the store has no user by that name, so tests can assert on the pointer.
    std::unique_ptr<UserInfo> user(const QString& name) const
    {
        std::unique_ptr<UserInfo> info;
        if (db()->getUser(name, info) != edufrmwk::RC_OK)
            return nullptr;
        return info;
    }
    // Needs a signed-in session, since it reads the session's user id without a check.
    int journalSize() const
    {
        QList<JournalEntry> entries;
        EXPECT_EQ(db()->getJournalEntries(fm.getUserSession()->getUserInfo()->id, entries), edufrmwk::RC_OK);
        return entries.size();
    }
};

class SignInTest : public ::testing::Test {
protected:
    // Each test gets its own XDG_DATA_HOME, so the local account left by one test never reaches
    // another; within a test, the store is shared by every Program.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        savedCwd = QDir::currentPath();
    }
    void TearDown() override
    {
        service.stop();
        // Drops the log destinations the framework added, such as its log file in the temporary
        // home.
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
        QDir::setCurrent(savedCwd);
        // Assertions recorded during the test fail it here.
        EXPECT_TRUE(asserts.expressions().isEmpty()) << asserts.expressions().join(", ").toStdString();
    }
    // The learner is always added with the given password; port 0 lets the service pick one, and a
    // fixed port brings it back at the same address.
    bool startService(const QString& pw = password(), QStringList args = {}, int port = 0)
    {
        args << QStringLiteral("--student") << studentArg(pw);
        return service.start(args, port);
    }
    // A base URL where nothing listens: a service's port after it stopped.
    QString deadUrl()
    {
        // A service started and stopped at once leaves a port where nothing listens.
        ClassService gone;
        EXPECT_TRUE(gone.start({}));
        const QString url = gone.baseUrl();
        gone.stop();
        return url;
    }
    // The first online sign-in of the learner, which leaves the local account behind.
    void signInOnceOnline(const QString& pw = password())
    {
        ASSERT_TRUE(service.running());
        // The Program ends with this function; only the local account stays behind in the store.
        Program first(service.baseUrl());
        QString error;
        ASSERT_TRUE(loginCloud(first.web, first.fm, email(), pw, &error)) << error.toStdString();
    }

    QTemporaryDir home;
    QString savedCwd;
    twtest::AssertRecorder asserts;
    ClassService service;
};

TEST_F(SignInTest, FirstSignInCreatesTheLocalUserAndANewPasswordIsStoredNextTime)
{
    // The service starts with "first-pw" so a later restart can change the password.
    ASSERT_TRUE(startService(QStringLiteral("first-pw")));
    {
        Program program(service.baseUrl());
        twtest::LogCapture log(LOG_DEBUG_LEVEL);
        bool journalingWhilePreparing = true;
        CloudSignInSteps steps;
        // Runs inside the sign-in; it records whether journaling was on and stores what the course
        // would store.
        steps.prepareCourse = [&] {
            journalingWhilePreparing = program.db()->isJournaling();
            // What the course facade stores while it starts up.
            EXPECT_EQ(program.db()->saveElementState(program.fm.getUserSession()->getUserInfo()->id,
                                                     QStringLiteral("grade1"), 2),
                      edufrmwk::RC_OK);
        };
        QString error;
        // The email and password are padded with spaces; the checks below show they are trimmed
        // before use.
        ASSERT_TRUE(loginCloud(program.web, program.fm, QStringLiteral("  ana@school.test "), QStringLiteral(" first-pw "),
                               &error, steps))
            << error.toStdString() << log.dump();
        EXPECT_TRUE(error.isEmpty());

        const auto info = program.user(studentId());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->password, QStringLiteral("first-pw"));
        EXPECT_EQ(info->admin, 0);
        EXPECT_EQ(info->properties.value(QStringLiteral("email")), email());
        ASSERT_TRUE(program.fm.getUserSession());
        EXPECT_EQ(program.fm.getUserSession()->getUserInfo()->name, studentId());
        EXPECT_TRUE(log.has(QStringLiteral("created local user for stu-0001")));
        EXPECT_TRUE(log.has(QStringLiteral("updated email for stu-0001 to ana@school.test")));
        EXPECT_TRUE(log.has(QStringLiteral("logging in... (ana@school.test)")));

        // Journaling is off while the course prepares and on afterwards, so the course's start-up
        // state never enters the journal.
        EXPECT_FALSE(journalingWhilePreparing);
        EXPECT_EQ(program.journalSize(), 0) << "the course's start-up state is not journaled";
        EXPECT_TRUE(program.db()->isJournaling());
        EXPECT_TRUE(program.web.isPeriodicSyncRunning());
        EXPECT_TRUE(log.has(QStringLiteral("synced from cloud: \n")));
    }

    // The password was changed at the service: the next sign-in stores it.
    service.stop();
    ASSERT_TRUE(startService(QStringLiteral("second-pw")));
    // Same learner and store, new service password: the existing account is updated, not created.
    Program program(service.baseUrl());
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    QString error;
    ASSERT_TRUE(loginCloud(program.web, program.fm, email(), QStringLiteral("second-pw"), &error)) << error.toStdString();
    EXPECT_EQ(program.user(studentId())->password, QStringLiteral("second-pw"));
    EXPECT_TRUE(log.has(QStringLiteral("updated password for stu-0001")));
    // The second sign-in neither creates a user nor rewrites an unchanged email.
    EXPECT_FALSE(log.has(QStringLiteral("created local user")));
    EXPECT_FALSE(log.has(QStringLiteral("updated email")));
}

TEST_F(SignInTest, WrongPasswordAtTheServiceIsNotOverruledLocally)
{
    ASSERT_TRUE(startService(QStringLiteral("old-pw")));
    // Leaves a local account holding "old-pw".
    signInOnceOnline(QStringLiteral("old-pw"));
    service.stop();
    ASSERT_TRUE(startService(QStringLiteral("new-pw")));

    // The local account still holds the old password; the service says no.
    Program program(service.baseUrl());
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    QString error;
    // The service answered, so its refusal is final: no local sign-on with the stale stored
    // password, no session and no periodic upload.
    EXPECT_FALSE(loginCloud(program.web, program.fm, email(), QStringLiteral("old-pw"), &error));
    EXPECT_EQ(error, QStringLiteral("Could not login; wrong email or password."));
    EXPECT_FALSE(program.fm.getUserSession());
    EXPECT_FALSE(log.has(QStringLiteral("attempting local sign-on")));
    EXPECT_FALSE(program.web.isPeriodicSyncRunning());
}

TEST_F(SignInTest, LocalSignOnWhileTheServiceIsDownAndTheJournalWaits)
{
    ASSERT_TRUE(startService());
    signInOnceOnline();
    // The port is kept so the service can later return at the very URL this Program uses.
    const int port = service.port();
    service.stop();

    // The stopped service's URL; nothing listens there now.
    Program program(service.baseUrl());
    program.web.setTimeScale(100);
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    QString error;
    // Even offline, a wrong password is refused by the local check.
    EXPECT_FALSE(loginCloud(program.web, program.fm, email(), QStringLiteral("not it"), &error));
    EXPECT_TRUE(log.has(QStringLiteral("local sign-on failed")));
    EXPECT_FALSE(program.fm.getUserSession());

    // The local sign-on succeeds, yet error still reports the online failure with its code.
    ASSERT_TRUE(loginCloud(program.web, program.fm, email(), password(), &error));
    EXPECT_EQ(error, QStringLiteral("Failed to login (%1)").arg(int(QNetworkReply::ConnectionRefusedError)));
    EXPECT_TRUE(log.has(QStringLiteral("online login failed; attempting local sign-on")));
    EXPECT_TRUE(log.has(QStringLiteral("local sign-on succeeded")));
    EXPECT_EQ(program.fm.getUserSession()->getUserInfo()->name, studentId());
    EXPECT_TRUE(program.db()->isJournaling());
    EXPECT_TRUE(program.web.isPeriodicSyncRunning());

    const int user = program.fm.getUserSession()->getUserInfo()->id;
    // Three answers and one mark make the four entries counted below.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(program.db()->saveAnswer(user, VariantKey{QStringLiteral("grade1/melody"), QString::number(i)}, 1.0),
                  edufrmwk::RC_OK);
    ASSERT_EQ(program.db()->saveMark(user, QStringLiteral("grade1/melody"), 0.75, 12), edufrmwk::RC_OK);
    // Lets the periodic timer try and fail a few times while the service is down.
    spin(400);
    EXPECT_EQ(program.journalSize(), 4) << "the answers and the mark wait in the journal";
    // 4500 is 2000 × 1.5 × 1.5, so at least two failed runs have stretched the interval.
    EXPECT_GE(program.web.syncInterval(), 4500) << "the upload backs off while the service is down";
    EXPECT_EQ(program.web.syncStatusMessage(), QStringLiteral("Failed to login."));

    // The service is back: the waiting entries go up and the interval returns to the base.
    ASSERT_TRUE(startService(password(), {}, port));
    // The same port and learner, so the waiting entries drain and four unique entries arrive.
    ASSERT_TRUE(waitUntil([&] { return program.journalSize() == 0; }, 15000)) << log.dump();
    EXPECT_EQ(service.stats().value("unique_entries").toInt(), 4);
    ASSERT_TRUE(waitUntil([&] { return program.web.syncInterval() == Web::kSyncIntervalMs; }, 5000));
}

TEST_F(SignInTest, LoginAnswerWithoutAnIdFallsBackLocallyInsteadOfFailingHard)
{
    // Every login answer is not JSON.
    ASSERT_TRUE(startService(password(), {QStringLiteral("--fault"), QStringLiteral("not-json"), QStringLiteral("--fault-on"),
                                          QStringLiteral("login")}));
    {
        Program program(service.baseUrl());
        QString error;
        // No local account exists yet, so nothing can be fallen back on, and the answer is
        // reported as unexpected.
        EXPECT_FALSE(loginCloud(program.web, program.fm, email(), password(), &error));
        EXPECT_EQ(error, QStringLiteral("Failed to login (unexpected answer from the service)"));
    }
    service.control(QJsonObject{{"fault", "none"}});
    // With the fault off, the first online sign-in creates the local account.
    signInOnceOnline();
    // The fault is back; now a local account exists, so the bad answer leads to a local sign-on.
    service.control(QJsonObject{{"fault", "not-json"}, {"fault_on", "login"}});
    Program program(service.baseUrl());
    QString error;
    EXPECT_TRUE(loginCloud(program.web, program.fm, email(), password(), &error)) << error.toStdString();
    EXPECT_EQ(program.fm.getUserSession()->getUserInfo()->name, studentId());
}

TEST_F(SignInTest, EmptyInputAndASecondSignInAreRefusedPolitely)
{
    ASSERT_TRUE(startService());
    Program program(service.baseUrl());
    QString error;
    EXPECT_FALSE(loginCloud(program.web, program.fm, QStringLiteral("   "), password(), &error));
    EXPECT_EQ(error, QStringLiteral("Please enter your email and password."));
    EXPECT_FALSE(loginCloud(program.web, program.fm, email(), QString(), &error));
    // No request reached the service: empty input is refused before any network use.
    EXPECT_EQ(service.stats().value("requests").toInt(), 0);

    ASSERT_TRUE(loginCloud(program.web, program.fm, email(), password(), &error));
    // A second sign-in is refused while a session exists, and the session is kept.
    EXPECT_FALSE(loginCloud(program.web, program.fm, email(), password(), &error));
    EXPECT_EQ(error, QStringLiteral("Already signed in."));
    EXPECT_EQ(program.fm.getUserSession()->getUserInfo()->name, studentId());
}

TEST_F(SignInTest, NoLogLineCarriesThePasswordEvenAtTrace)
{
    const QString secret = QStringLiteral("Tr3ble-Clef#Secret");
    const QString wrong = QStringLiteral("Bass-Clef#Wrong");
    // Each login request is redirected twice before it is answered.
    ASSERT_TRUE(startService(secret, {QStringLiteral("--fault"), QStringLiteral("redirect"), QStringLiteral("--fault-on"),
                                      QStringLiteral("login"), QStringLiteral("--redirects"), QStringLiteral("2")}));
    const QString dead = deadUrl();
    QString logPath;
    {
        Program program(service.baseUrl());
        // The framework's log file: the data path plus the application name and ".log".
        logPath = program.fm.getDataPath() + QDir::separator() + kApp + QStringLiteral(".log");
        debugClearMutes();
        // Mutes cleared and level at trace, so every line the code can write reaches the file.
        debugSetLevel(LOG_TRACE_LEVEL);
        QString error;
        // Refused by the service, refused offline, then signed in through a redirect chain.
        EXPECT_FALSE(loginCloud(program.web, program.fm, email(), wrong, &error));
        // No local account exists yet, so this offline attempt fails too, but it still handles the
        // real password.
        program.web.setBaseUrl(dead);
        EXPECT_FALSE(loginCloud(program.web, program.fm, email(), secret, &error));
        program.web.setBaseUrl(service.baseUrl());
        // This time the sign-in goes through the two redirects.
        ASSERT_TRUE(loginCloud(program.web, program.fm, email(), secret, &error)) << error.toStdString();
        const int user = program.fm.getUserSession()->getUserInfo()->id;
        ASSERT_EQ(program.db()->saveAnswer(user, VariantKey{QStringLiteral("grade1/pitch"), QString()}, 0.5), edufrmwk::RC_OK);
        // Uploads the first answer with the fresh session.
        EXPECT_EQ(program.web.syncToCloud(), Web::StatusOk);
        // The session expires: the sync signs in again with the kept password.
        service.control(QJsonObject{{"fault", "expired-session"}, {"fault_on", "upload"}, {"fault_times", 1}});
        ASSERT_EQ(program.db()->saveAnswer(user, VariantKey{QStringLiteral("grade1/pitch"), QString()}, 0.6), edufrmwk::RC_OK);
        // The expired session fails one upload; the next run signs in again with the kept password
        // and uploads.
        EXPECT_EQ(program.web.syncToCloud(), Web::StatusFailed);
        EXPECT_EQ(program.web.syncToCloud(), Web::StatusOk);
        EXPECT_EQ(program.web.syncFromCloud(), Web::StatusOk);
        debugSetLevel(LOG_INFO_LEVEL);
    }
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logPath.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    // Without the trace line in the file, the absence of the password would prove nothing.
    ASSERT_TRUE(text.contains(QStringLiteral("loginCloud entered..."))) << "the log was not at TRACE";
    EXPECT_TRUE(text.contains(QStringLiteral("http redirect requested to: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("logging in... (ana@school.test)")));
    // Two logins are logged: the sign-in and the sync's renewed one.
    EXPECT_GE(text.count(QStringLiteral("logged in; role=student")), 2);
    EXPECT_FALSE(text.contains(secret)) << "the password is in the log";
    EXPECT_FALSE(text.contains(wrong)) << "the mistyped password is in the log";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
