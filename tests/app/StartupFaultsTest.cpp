// Start-up under faults, as the learner meets them: a first instance that is stopped (SIGSTOP)
// and so never answers the second start, and another program's SQLite file at the store's path.
// Dialogs are answered by the injectable handlers, so nothing blocks.
#include "AppTestSupport.h"
#include "app/AppConstants.h"
#include "app/Tonwick.h"
#include "debug/UserMessage.h"
#include "framework/FrameworkManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

namespace {

// Stays null when main finds no DISPLAY; SetUpTestSuite and SetUp test it to skip every test in
// that case.
QApplication* app = nullptr;
// Both point at QTemporaryDir objects owned by main, so they stay valid only while RUN_ALL_TESTS
// runs; main also exports their paths as XDG_DATA_HOME and TMPDIR.
QTemporaryDir* dataHome = nullptr;
QTemporaryDir* tempDir = nullptr;

// The program's data directory under the temporary XDG_DATA_HOME; the store and log paths below
// are built from it, so tests and child processes agree on one location.
QString dataDir() { return dataHome->filePath(QStringLiteral(TONWICK_APP_NAME)); }
QString storePath() { return dataDir() + QStringLiteral("/" TONWICK_APP_NAME ".db"); }
QString logPath() { return dataDir() + QStringLiteral("/" TONWICK_APP_NAME ".log"); }

QByteArray bytes(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives an empty array, so a before/after comparison treats
    // "absent" and "empty" alike.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    // Pumps the event loop in slices of at most 10 ms instead of sleeping, so queued work of the
    // running session gets done during the wait.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Records every message box instead of showing it; answers with the first button.
class MessageRecorder {
public:
    MessageRecorder()
    {
        // The previous handler is kept so the destructor can put it back; recorders therefore nest
        // and must be destroyed in reverse order of creation.
        m_previous = setUserMessageHandler([this](const UserMessage& m) {
            m_messages.push_back(m);
            return 0;
        });
    }
    ~MessageRecorder() { setUserMessageHandler(m_previous); }
    const std::vector<UserMessage>& messages() const { return m_messages; }
    // One "title: text" line per recorded box, for failure output.
    std::string dump() const
    {
        std::string out;
        for (const auto& m : m_messages)
            out += (m.title + QStringLiteral(": ") + m.text).toStdString() + "\n";
        return out;
    }

private:
    UserMessageHandler m_previous;
    std::vector<UserMessage> m_messages;
};

class StartupFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without an application there is nothing to point at the resources; SetUp then skips each
        // test.
        if (!app)
            return;
        useSourceTreeResources();
    }
    void SetUp() override
    {
        if (!app)
            GTEST_SKIP() << "no DISPLAY: run under tools/headless";
    }
};

TEST_F(StartupFaults, SecondStartBesideAStoppedFirstInstanceLeavesItAlone)
{
    const QString program = QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick");
    const QString probe = QStringLiteral(TONWICK_BINARY_ROOT "/tests/app/app_instance_probe");
    if (!QFile::exists(program) || !QFile::exists(probe))
        GTEST_SKIP() << "the program is not built in this build";
    // The child inherits the temporary TMPDIR and XDG_DATA_HOME, so it uses the same data
    // directory, store and log as this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tempDir->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome->path());

    // The first instance, up to its event loop, then stopped.
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(program, {QStringLiteral("--log-console"), QStringLiteral("--log-level=debug")});
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads the merged output until the "event loop" line appears, the process exits or 60 s pass,
    // whichever comes first.
    while (!out.contains("event loop") && first.state() == QProcess::Running && t.elapsed() < 60000) {
        first.waitForReadyRead(100);
        out += first.readAll();
    }
    ASSERT_TRUE(out.contains("event loop")) << out.toStdString();
    ::kill(pid_t(first.processId()), SIGSTOP);
    // Snapshots taken after the stop; the first instance cannot write any more, so every later
    // change would come from the second start.
    const QByteArray logBefore = bytes(logPath());
    const QByteArray storeBefore = bytes(storePath());
    ASSERT_TRUE(logBefore.contains("event loop")) << logBefore.toStdString();

    // The handshake gets no answer from a stopped instance...
    QProcess second;
    QProcessEnvironment probeEnv = env;
    // The probe runs offscreen so it needs no screen; the same environment is reused below for the
    // program's own second start.
    probeEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(probeEnv);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(probe, {QStringLiteral("send"), QStringLiteral(TONWICK_APP_NAME),
                         QStringLiteral(TONWICK_INSTANCE_MESSAGE), QString::number(TONWICK_INSTANCE_TIMEOUT_MS)});
    // Allows the handshake's full timeout plus 10 s of margin before giving up on the probe.
    ASSERT_TRUE(second.waitForFinished(TONWICK_INSTANCE_TIMEOUT_MS + 10000));
    const QByteArray probeOut = second.readAll();
    EXPECT_EQ(second.exitCode(), 3) << probeOut.toStdString();
    EXPECT_TRUE(probeOut.contains("running=1")) << probeOut.toStdString();

    // ...so the second start goes on, finds the data directory held, says so and stops.
    {
        MessageRecorder messages;
        // The refusal is expected as a user message only; no assertion failure may be recorded
        // alongside it.
        twtest::AssertRecorder asserts;
        twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
        // Runs the second start in this process; false means it stopped itself after reporting the
        // held data directory.
        EXPECT_FALSE(Tonwick::instance()->startUp(nullptr, {QStringLiteral("tonwick")}));
        ASSERT_EQ(messages.messages().size(), 1u) << messages.dump();
        const UserMessage& m = messages.messages()[0];
        EXPECT_EQ(m.kind, UserMessage::Critical);
        EXPECT_TRUE(m.title.contains(QStringLiteral("already running"))) << m.title.toStdString();
        EXPECT_TRUE(m.text.contains(QStringLiteral("already running but not responding"))) << m.text.toStdString();
        EXPECT_TRUE(m.text.contains(dataDir())) << m.text.toStdString();
        EXPECT_TRUE(asserts.failures().empty());
    }
    EXPECT_EQ(bytes(logPath()), logBefore) << "the first instance's log was touched";
    EXPECT_EQ(bytes(storePath()), storeBefore);

    // The program itself, started a second time: without a screen to show its box on, it says
    // so on standard error and ends with a failure status.
    QProcess again;
    again.setProcessEnvironment(probeEnv);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(program, QStringList());
    // 60 s of margin beyond the handshake timeout, because the real program goes through its whole
    // start-up first.
    ASSERT_TRUE(again.waitForFinished(TONWICK_INSTANCE_TIMEOUT_MS + 60000));
    const QByteArray againOut = again.readAll();
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 1) << againOut.toStdString();
    EXPECT_TRUE(againOut.contains("already running but not responding")) << againOut.toStdString();
    EXPECT_EQ(bytes(logPath()), logBefore) << "the first instance's log was touched";

    // The first instance carries on and ends normally.
    ::kill(pid_t(first.processId()), SIGCONT);
    ::kill(pid_t(first.processId()), SIGHUP);
    ASSERT_TRUE(first.waitForFinished(15000));
    out += first.readAll();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("termination signal received")) << out.toStdString();
    EXPECT_TRUE(out.contains("cleaning up")) << out.toStdString();
    // A prefix check, not equality: the first instance appends its shutdown lines to the same log.
    EXPECT_TRUE(bytes(logPath()).startsWith(logBefore)) << "its own log kept every line";
}

TEST_F(StartupFaults, ForeignDatabaseIsRefusedUntouchedAndTheSessionSaysNothingIsSaved)
{
    // Another program's SQLite database where the store belongs.
    QFile::remove(storePath());
    QDir().mkpath(dataDir());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE recipes (id INTEGER PRIMARY KEY, title TEXT);"
                               "INSERT INTO recipes (title) VALUES ('bread');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The exact bytes of the foreign file, compared again at the end to prove nothing wrote to it.
    const QByteArray foreign = bytes(storePath());

    MessageRecorder messages;
    twtest::AssertRecorder asserts; // "Ignore" on the fatal dialog
    // Start-up still succeeds because the recorder answers the fatal dialog and the session goes
    // on without a store.
    ASSERT_TRUE(Tonwick::instance()->startUp(nullptr, {QStringLiteral("tonwick")})) << messages.dump();
    // Gives queued events 300 ms to run, so the pages and the notice band exist before they are
    // inspected.
    wait(300);

    ASSERT_EQ(asserts.failures().size(), 1u) << "one fatal message, then the session goes on";
    const std::string message = asserts.failures()[0].message;
    // rfind with position 0 checks that the message starts with this prefix.
    EXPECT_EQ(message.rfind("failed to initialize framework. ", 0), 0u) << message;
    EXPECT_NE(message.find(storePath().toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("not a progress store of this program"), std::string::npos) << message;
    // The message names the foreign table it found, here "recipes".
    EXPECT_NE(message.find("recipes"), std::string::npos) << message;

    // It runs, logged in, on a store that saves nothing, and says so on screen.
    Tonwick* w = Tonwick::instance();
    EXPECT_TRUE(w->isLoggedIn());
    EXPECT_TRUE(edufrmwk::FrameworkManager::instance()->isWithoutStore());
    EXPECT_TRUE(w->sessionNotice().startsWith(QStringLiteral("Your progress is not being saved"))) << w->sessionNotice().toStdString();
    // The band is found by its objectName among the children of the window's content item.
    auto* band = w->contentItem()->findChild<QQuickItem*>(QStringLiteral("sessionNotice"));
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(band->property("text").toString().contains(storePath())) << band->property("text").toString().toStdString();
    EXPECT_GT(band->height(), 10.0);
    // The band spans the whole content width and is taller than 10 pixels, so it is shown as a
    // visible strip.
    EXPECT_EQ(band->width(), w->contentItem()->width());
    // Above the main page.
    ASSERT_NE(w->rootObject(), nullptr);
    EXPECT_GT(band->z(), w->rootObject()->z());

    // Work of the session goes nowhere near the foreign file.
    edufrmwk::FrameworkManager* mgr = edufrmwk::FrameworkManager::instance();
    // Saving still reports RC_OK even though the session has no store to write to.
    EXPECT_EQ(mgr->saveMark(mgr->getUserSession(), QStringLiteral("grade_1/rhythm/quiz"), 0.5, 1, false), edufrmwk::RC_OK);
    w->cleanup();
    EXPECT_EQ(bytes(storePath()), foreign) << "the foreign file was changed";
    // No message box appears during the whole session: the fault reaches the user through the
    // assertion dialog and the band only.
    EXPECT_TRUE(messages.messages().empty()) << messages.dump();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    // Set in this process before any test runs, so the in-process start-up and every child process
    // use the temporary directories and never the user's own.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    dataHome = &data;
    tempDir = &temp;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return RUN_ALL_TESTS(); // every test skips
    QApplication application(argc, argv);
    // Stops the application from quitting when a test closes its last window, since the later
    // tests need it.
    application.setQuitOnLastWindowClosed(false);
    app = &application;
    return RUN_ALL_TESTS();
}
