// The classroom edition ("EDU") as the learner meets it: the real start-up on a display, pointed
// at a class service with --cloud-url, no default login, then the sign-in and the upload of the
// journal. Also the command line: --cloud-url and --help.
#include "CloudTestSupport.h"
#include "app/AppConstants.h"
#include "app/CommandLine.h"
#include "app/QtSingleApplication.h"
#include "app/Tonwick.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/UserSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

using namespace cloudtest;
using edufrmwk::FrameworkManager;
using edufrmwk::JournalEntry;

namespace {

// Set by main only when DISPLAY is non-empty; while it stays null, SetUpTestSuite returns at once
// and SetUp skips each edition test.
QtSingleApplication* app = nullptr;
// Result of startUp, which SetUp asserts on, so a refused start-up fails each edition test with a
// reason rather than letting it run against a half-started program.
bool started = false;
// Points at a function-local static in SetUpTestSuite, so the service outlives the suite's set-up
// and TearDownTestSuite can stop it; stays null when no display is present.
ClassService* service = nullptr;
// Points at a static capture created before startUp, so the start-up's own log lines stay readable
// by the first edition test.
twtest::LogCapture* startLog = nullptr;

TEST(CommandLine, CloudUrlOptionAndHelp)
{
    const QString program = QStringLiteral("tonwick");
    // With no option at all, the URL compiled into the program is returned.
    EXPECT_EQ(cloudUrlFromArguments({program}), QStringLiteral(TONWICK_CLOUD_URL));
    // An unrelated option ahead of it does not disturb the reading.
    EXPECT_EQ(cloudUrlFromArguments({program, QStringLiteral("--log-console"), QStringLiteral("--cloud-url=http://10.1.2.3:9000")}),
              QStringLiteral("http://10.1.2.3:9000"));
    EXPECT_EQ(cloudUrlFromArguments({program, QStringLiteral("--cloud-url=http://a"), QStringLiteral("--cloud-url=http://b")}),
              QStringLiteral("http://b"));
    // An empty value gives an empty string, not the compiled-in default.
    EXPECT_TRUE(cloudUrlFromArguments({program, QStringLiteral("--cloud-url=")}).isEmpty());
    // The program's own name is no option.
    EXPECT_FALSE(wantsUsage({QStringLiteral("--help")}));
    // "-h" is accepted as well, and also after another option.
    EXPECT_TRUE(wantsUsage({program, QStringLiteral("--debug-mode"), QStringLiteral("-h")}));

    // The program prints the options and ends without needing a display.
    const QString binary = QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick");
    // The binary path is fixed at configure time; only this half of the test is skipped when it is
    // absent.
    if (!QFile::exists(binary))
        GTEST_SKIP() << "the program is not built in this build";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY is removed so a zero exit proves the help text is printed before anything needs a
    // display.
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(binary, {QStringLiteral("--help")});
    // Waits 10 s at most, so a program that hangs fails this assertion instead of blocking the
    // run.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const char* option : {"--cloud-url=URL", "--log-console", "--log-level=LEVEL", "--debug-mode",
                               "--use-bin-resources", "--help"})
        EXPECT_TRUE(out.contains(QLatin1String(option))) << option << " missing from:\n"
                                                         << out.toStdString();
    // The help text also names the compiled-in default URL.
    EXPECT_TRUE(out.contains(QStringLiteral(TONWICK_CLOUD_URL)));
}

// Tonwick is reached through instance(), so the program is started once for the whole suite and
// both edition tests share that one start.
class EduEdition : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!app)
            return;
        static ClassService classService;
        service = &classService;
        // On failure, started stays false and SetUp's running() check reports the service.
        if (!classService.start({QStringLiteral("--student"), studentArg()}))
            return;
        // Static because the program reads its resources from here after start-up; qml and fonts
        // are linked from the source tree, and content/install is left empty.
        static QTemporaryDir root;
        const QString src = QStringLiteral(TONWICK_SOURCE_ROOT);
        QFile::link(src + "/qml", root.filePath(QStringLiteral("qml")));
        QFile::link(src + "/fonts", root.filePath(QStringLiteral("fonts")));
        QDir().mkpath(root.filePath(QStringLiteral("content/install")));
        ResourceRoots roots = ResourceRoots::current();
        roots.sourceRoot = root.path();
        Tonwick::instance()->setResourceRoots(roots);
        // The SKU must be forced before startUp so start-up takes the classroom path.
        Tonwick::instance()->overrideSku(QStringLiteral("EDU"));
        static twtest::LogCapture capture(LOG_DEBUG_LEVEL);
        startLog = &capture;
        QTimer guard; // a display without OpenGL 2.0 gets a warning box; answer it rather than hang
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        // Every 50 ms the active modal box, if any, is answered with Ok.
        guard.start(50);
        // The only service address the program gets is the --cloud-url option built from the
        // running service.
        started = Tonwick::instance()->startUp(
            app, {QStringLiteral("tonwick"), QStringLiteral("--log-level=debug"), QStringLiteral("--cloud-url=") + classService.baseUrl()});
        // Start-up set its own level; the capture keeps debug lines.
        debugSetLevel(LOG_DEBUG_LEVEL);
    }
    static void TearDownTestSuite()
    {
        // The periodic upload is stopped before the service so no timer run targets a stopped
        // service.
        if (app)
            Tonwick::instance()->web()->stopPeriodicSync();
        if (service)
            service->stop();
    }
    void SetUp() override
    {
        if (!app)
            GTEST_SKIP() << "no DISPLAY: run under tools/headless";
        ASSERT_TRUE(service && service->running());
        ASSERT_TRUE(started) << "start-up was refused (no OpenGL 2.0 or no sound output?)";
    }
};

TEST_F(EduEdition, StartUpGivesTheServiceUrlAndLeavesSignInToTheLearner)
{
    Tonwick* w = Tonwick::instance();
    EXPECT_EQ(w->sku(), QStringLiteral("EDU"));
    EXPECT_EQ(w->web()->baseUrl(), QUrl(service->baseUrl()));
    EXPECT_FALSE(w->isLoggedIn());
    EXPECT_EQ(FrameworkManager::instance()->getUserSession(), nullptr);
    // Start-up must not try a default user; the sign-in is left to the learner.
    EXPECT_FALSE(startLog->has(QStringLiteral("authenticating default user...")));
    EXPECT_FALSE(w->web()->isPeriodicSyncRunning()) << "nothing to upload before a sign-in";
    // Start-up logs the URL it took from --cloud-url.
    EXPECT_TRUE(startLog->has(QStringLiteral("cloud service: ") + service->baseUrl())) << startLog->dump();
}

TEST_F(EduEdition, SignInAndTheJournalGoesToTheService)
{
    Tonwick* w = Tonwick::instance();
    Web* web = w->web();
    web->setTimeScale(20); // the periodic upload every 100 ms instead of 2 s
    int statusChanges = 0;
    // Counts each status change of the client, so sync runs can be tallied.
    QObject::connect(web, &Web::syncStatusChanged, [&] { ++statusChanges; });

    QString error;
    // A wrong password is refused with the service's own message.
    EXPECT_FALSE(w->loginCloud(email(), QStringLiteral("wrong"), &error));
    EXPECT_EQ(error, QStringLiteral("Could not login; wrong email or password."));
    EXPECT_FALSE(w->isLoggedIn());

    error.clear();
    ASSERT_TRUE(w->loginCloud(email(), password(), &error)) << error.toStdString() << startLog->dump();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(w->isLoggedIn());
    FrameworkManager* mgr = FrameworkManager::instance();
    ASSERT_NE(mgr->getUserSession(), nullptr);
    EXPECT_EQ(mgr->getUserSession()->getUserInfo()->name, studentId());
    EXPECT_TRUE(mgr->getDatabase()->isJournaling());
    EXPECT_TRUE(web->isPeriodicSyncRunning());
    // Two runs after the sign-in (upload and fetch) each signal a start and an end, which gives at
    // least four changes.
    EXPECT_GE(statusChanges, 4) << "the sign-in's upload and fetch each report start and end";

    // The learner finishes an activity: the mark reaches the service by the periodic upload.
    ASSERT_EQ(mgr->saveMark(mgr->getUserSession(), QStringLiteral("grade1/melody"), 0.8, 5, false), edufrmwk::RC_OK);
    // The journal is read for this learner's id; an empty journal means every entry was uploaded.
    const int user = mgr->getUserSession()->getUserInfo()->id;
    auto journalSize = [&] {
        QList<JournalEntry> entries;
        EXPECT_EQ(mgr->getDatabase()->getJournalEntries(user, entries), edufrmwk::RC_OK);
        return entries.size();
    };
    ASSERT_TRUE(waitUntil([&] { return journalSize() == 0; }, 10000)) << startLog->dump();
    const QJsonObject stats = service->stats();
    // One unique entry (the mark) and one login: the periodic upload reused the sign-in's session.
    EXPECT_EQ(stats.value("unique_entries").toInt(), 1);
    EXPECT_EQ(stats.value("logins").toInt(), 1);
    EXPECT_FALSE(web->isSyncing());
    EXPECT_TRUE(web->syncStatusMessage().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Both directories live until main returns; they keep temporary files and the data store out
    // of the real home.
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return RUN_ALL_TESTS(); // the edition's tests skip
    QtSingleApplication application(QStringLiteral("TonwickEduEditionTest"), argc, argv);
    // Keeps the application alive when a window such as the answered warning box closes.
    application.setQuitOnLastWindowClosed(false);
    app = &application;
    return RUN_ALL_TESTS();
}
