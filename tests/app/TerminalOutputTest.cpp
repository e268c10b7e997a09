// Started from a terminal, the program prints its own messages only: the device-probing chatter
// of ALSA and JACK goes to the log at DEBUG.
#include "AppTestSupport.h"
#include "app/SoundLibraryLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Runs `probe` with standard error redirected into a file; returns what was written there.
template <typename Probe>
QByteArray standardErrorOf(Probe probe)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    probe();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

void openMissingAlsaDevice()
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "tonwick_no_such_device", SND_PCM_STREAM_PLAYBACK, 0) == 0)
        snd_pcm_close(pcm);
}

void connectToMissingJackServer()
{
    jack_status_t status;
    qputenv("JACK_DEFAULT_SERVER", "tonwick-no-such-server");
    if (jack_client_t* client = jack_client_open("tonwick-probe", JackNoStartServer, &status))
        jack_client_close(client);
    qunsetenv("JACK_DEFAULT_SERVER");
}

TEST(SoundLibraryLog, ProbeMessagesGoToTheLogAtDebug)
{
    // Without the handlers the libraries write to the terminal; this is what is being silenced.
    const QByteArray before = standardErrorOf(openMissingAlsaDevice);
    EXPECT_TRUE(before.contains("ALSA lib")) << before.toStdString();

    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
    debugSetLevel(LOG_DEBUG_LEVEL);
    routeSoundLibraryMessagesToLog();
    routeSoundLibraryMessagesToLog(); // twice is harmless
    EXPECT_EQ(standardErrorOf(openMissingAlsaDevice), QByteArray());
    EXPECT_EQ(standardErrorOf(connectToMissingJackServer), QByteArray());

    const int alsa = log.find(QStringLiteral("alsa: "));
    ASSERT_GE(alsa, 0) << log.dump();
    EXPECT_TRUE(log.lines().at(alsa).contains(QStringLiteral("tonwick_no_such_device"))) << log.dump();
    EXPECT_TRUE(log.lines().at(alsa).startsWith(QStringLiteral("DEBUG"))) << log.dump();
    EXPECT_TRUE(log.lines().at(alsa).contains(QStringLiteral("tw-sndlib"))) << log.dump();
    const int jack = log.find(QStringLiteral("jack: "));
    ASSERT_GE(jack, 0) << log.dump();
    EXPECT_TRUE(log.lines().at(jack).startsWith(QStringLiteral("DEBUG"))) << log.dump();

    // At the default level nothing of it is written at all.
    log.clear();
    debugSetLevel(LOG_INFO_LEVEL);
    EXPECT_EQ(standardErrorOf(openMissingAlsaDevice), QByteArray());
    EXPECT_EQ(log.find(QStringLiteral("alsa: ")), -1) << log.dump();
}

TEST(SoundLibraryLog, MessageTextIsTrimmedAndCarriesTheErrorText)
{
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
    debugSetLevel(LOG_DEBUG_LEVEL);
    logSoundLibraryMessage("alsa", "cannot find card '0'\n", -ENOENT);
    logSoundLibraryMessage("jack", "Cannot connect to server socket\r\n");
    logSoundLibraryMessage("jack", nullptr);
    debugSetLevel(LOG_INFO_LEVEL);
    ASSERT_EQ(log.lines().size(), 3) << log.dump();
    EXPECT_TRUE(log.lines().at(0).contains(QStringLiteral("alsa: cannot find card '0': No such file or directory")))
        << log.dump();
    EXPECT_TRUE(log.lines().at(1).trimmed().endsWith(QStringLiteral("jack: Cannot connect to server socket"))) << log.dump();
    EXPECT_TRUE(log.lines().at(2).trimmed().endsWith(QStringLiteral("jack:"))) << log.dump();
}

// The real program in its own data and temporary directories, from a terminal's point of view:
// standard output and standard error apart, up to the first frame of the main page and through
// the end by SIGTERM.
struct ProgramRun {
    QByteArray out;
    QByteArray err;
    bool shown = false;
    int exitCode = -1;
};

ProgramRun runProgram(const QStringList& arguments)
{
    ProgramRun run;
    QTemporaryDir temp, data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick"), arguments);
    if (!p.waitForStarted(5000))
        return run;
    const QString logFile = data.filePath(QStringLiteral("QTR-Zoz2/QTR-Zoz2.log"));
    QElapsedTimer t;
    t.start();
    while (p.state() == QProcess::Running && t.elapsed() < 60000) {
        p.waitForReadyRead(100);
        QFile log(logFile);
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("main screen shown")) {
            run.shown = true;
            break;
        }
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: run under tools/headless";
        if (!QFile::exists(QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick")))
            GTEST_SKIP() << "the program is not built in this build";
    }
};

TEST_F(Terminal, SilentWithoutConsoleLogging)
{
    const ProgramRun run = runProgram({});
    ASSERT_TRUE(run.shown) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(run.err, QByteArray());
}

TEST_F(Terminal, ConsoleLoggingPrintsLogLinesOnly)
{
    const ProgramRun run = runProgram({QStringLiteral("--log-console"), QStringLiteral("--log-level=debug")});
    ASSERT_TRUE(run.shown) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    static const QRegularExpression logLine(QStringLiteral("^ ?(TRACE|DEBUG|INFO|WARN|ERROR|FATAL) \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    int lines = 0;
    QStringList foreign;
    for (const QByteArray& line : (run.out + run.err).split('\n')) {
        if (line.isEmpty())
            continue;
        ++lines;
        // A message may span lines (a QML error, a multi-line text); continuation lines are
        // indented or follow their head, so only unindented heads are checked.
        const QString text = QString::fromLocal8Bit(line);
        if (!logLine.match(text).hasMatch() && !text.startsWith(QLatin1Char('\t')) && !text.startsWith(QLatin1String("    ")))
            foreign << text;
    }
    EXPECT_GT(lines, 20);
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(QLatin1Char('\n')).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
