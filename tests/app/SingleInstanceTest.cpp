// The single-instance handshake across real processes: this test process is the running instance,
// second starts are child processes sharing a private temporary directory.
#include "app/AppConstants.h"
#include "app/QtSingleApplication.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QtSingleApplication* app = nullptr;
QTemporaryDir* sharedTemp = nullptr;

QProcessEnvironment childEnvironment(const QString& tempDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tempDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs a program to its end while this process keeps serving its event loop.
struct ChildRun {
    int exitCode = -1;
    qint64 ms = 0;
    QString output;
};
ChildRun runChild(const QString& program, const QStringList& args, const QString& tempDir, int timeoutMs = 15000)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(tempDir));
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    ChildRun run;
    if (!p.waitForStarted(5000))
        return run;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.ms = clock.elapsed();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromLocal8Bit(p.readAll());
    return run;
}

const QString probe = QStringLiteral(TONWICK_BINARY_ROOT "/tests/app/app_instance_probe");

// Waits until `spy` has at least `count` signals.
bool waitFor(QSignalSpy& spy, int count, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (spy.count() < count && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return spy.count() >= count;
}

TEST(SingleInstance, SecondStartOfTheProgramExitsAndRaisesTheFirst)
{
    ASSERT_FALSE(app->isRunning()) << "this process should own the id";
    const QString program = QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick");
    if (!QFile::exists(program))
        GTEST_SKIP() << "the program is not built in this build: " << program.toStdString();

    QWindow window;
    window.resize(200, 100);
    window.showMinimized();
    app->setActivationWindow(&window, true);
    QSignalSpy received(app, &QtSingleApplication::messageReceived);

    const ChildRun second = runChild(program, {}, sharedTemp->path());
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_LT(second.ms, TONWICK_INSTANCE_TIMEOUT_MS);
    ASSERT_TRUE(waitFor(received, 1));
    EXPECT_EQ(received.takeFirst().at(0).toString(), QStringLiteral("Do I exist?"));
    // The first window left the minimised state and is shown.
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());

    // A message that arrives during start-up, before the window is shown, does not show it early.
    window.hide();
    const ChildRun early = runChild(program, {}, sharedTemp->path());
    EXPECT_EQ(early.exitCode, 0) << early.output.toStdString();
    ASSERT_TRUE(waitFor(received, 1));
    EXPECT_FALSE(window.isVisible());
    app->setActivationWindow(nullptr, false);
}

TEST(SingleInstance, MessagesArriveIntact)
{
    QSignalSpy received(app, &QtSingleApplication::messageReceived);
    const QString texts[] = {QStringLiteral("hello"), QString(), QStringLiteral("Grüße, ♪ ♫"), QString(20000, QLatin1Char('x'))};
    for (const QString& text : texts) {
        const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), text, QStringLiteral("5000")}, sharedTemp->path());
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        ASSERT_TRUE(waitFor(received, 1));
        EXPECT_EQ(received.takeFirst().at(0).toString(), text);
    }
}

TEST(SingleInstance, BadClientsDoNotBlockOthers)
{
    QSignalSpy received(app, &QtSingleApplication::messageReceived);
    const QString name = QtSingleApplication::serverNameFor(app->id());

    // A client that announces far too much, one that sends half a header, one that stays silent.
    QLocalSocket huge, partial, silent;
    huge.connectToServer(name);
    partial.connectToServer(name);
    silent.connectToServer(name);
    ASSERT_TRUE(huge.waitForConnected(1000) && partial.waitForConnected(1000) && silent.waitForConnected(1000));
    char header[4];
    qToBigEndian<quint32>(0xffffffffu, header);
    huge.write(header, 4);
    huge.flush();
    partial.write(header, 2);
    partial.flush();

    // A well-behaved second start still gets through.
    const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), QStringLiteral("after"), QStringLiteral("5000")},
                                sharedTemp->path());
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_TRUE(waitFor(received, 1));
    EXPECT_EQ(received.takeFirst().at(0).toString(), QStringLiteral("after"));

    // The oversized one was dropped without an answer.
    QElapsedTimer t;
    t.start();
    while (huge.state() != QLocalSocket::UnconnectedState && t.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        huge.waitForDisconnected(10);
    }
    EXPECT_EQ(huge.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(huge.bytesAvailable(), 0);
    EXPECT_EQ(received.count(), 0);
}

TEST(SingleInstance, NoRunningInstanceMeansNoMessage)
{
    // A separate temporary directory: nobody holds the id there.
    QTemporaryDir alone;
    const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), QStringLiteral("anyone?"), QStringLiteral("5000")},
                                alone.path());
    EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("running=0"))) << r.output.toStdString();
    EXPECT_LT(r.ms, 4000) << "the first start must not wait for an answer";
}

TEST(SingleInstance, CrashedInstanceDoesNotLockOutTheNextStart)
{
    QTemporaryDir dir;
    QProcess first;
    first.setProcessEnvironment(childEnvironment(dir.path()));
    first.start(probe, {QStringLiteral("serve"), app->id()});
    ASSERT_TRUE(first.waitForReadyRead(10000));
    ASSERT_EQ(first.readAll().trimmed(), QByteArray("ready"));
    // Killed without any chance to tidy up: lock file and socket stay behind.
    first.kill();
    first.waitForFinished();

    const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), QStringLiteral("anyone?"), QStringLiteral("5000")},
                                dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("running=0"))) << r.output.toStdString();
    EXPECT_LT(r.ms, 4000);
}

TEST(SingleInstance, SilentInstanceIsNotTakenForAnAnswer)
{
    // A running instance that accepts the connection but never answers (hung, or quitting).
    QTemporaryDir dir;
    const QString name = QtSingleApplication::serverNameFor(app->id());
    QLockFile lock(dir.filePath(name + QStringLiteral(".lock")));
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(dir.filePath(name)));
    const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), QStringLiteral("hello?"), QStringLiteral("1000")},
                                dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("running=1"))) << r.output.toStdString();
    EXPECT_GE(r.ms, 900) << "gave up before its timeout";
    EXPECT_LT(r.ms, 4000) << "overran its timeout";
}

TEST(SingleInstance, ReleasedInstanceLetsTheNextStartTakeOver)
{
    // Last: this process gives up its role as it would before a restart.
    app->releaseInstance();
    const ChildRun r = runChild(probe, {QStringLiteral("send"), app->id(), QStringLiteral("x"), QStringLiteral("5000")},
                                sharedTemp->path());
    EXPECT_EQ(r.exitCode, 3) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("running=0"))) << r.output.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // Private temporary directory: the lock file and socket of this run are nobody else's.
    QTemporaryDir temp;
    sharedTemp = &temp;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QtSingleApplication application(QStringLiteral(TONWICK_APP_NAME), argc, argv);
    app = &application;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
