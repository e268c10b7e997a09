// Messages for the learner and the reasons that must reach someone: every message is logged, and
// while no log file takes the lines they (and a failed assertion's message) go to standard error.
#include "debug/Debugging.h"
#include "debug/UserMessage.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard error into a file while it lives.
class StderrCapture {
public:
    // m_path can be built from m_dir because m_dir is declared first and so is constructed first.
    StderrCapture() : m_path(m_dir.filePath(QStringLiteral("stderr.txt")))
    {
        // Flushing first keeps output buffered before the capture out of the file.
        std::fflush(stderr);
        // This saved copy of descriptor 2 lets text() put standard error back.
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Restores standard error even when a test never reads the text.
    ~StderrCapture() { text(); }
    QByteArray text()
    {
        // Only the first call restores and closes the saved descriptor; later calls just reread
        // the file.
        if (m_saved >= 0) {
            // Flushing before switching back makes buffered writes land in the file.
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

// A critical message with two buttons; with nobody to ask, the expected answer is the last button,
// index 1.
UserMessage question()
{
    UserMessage m;
    m.kind = UserMessage::Critical;
    m.title = QStringLiteral("Something is wrong");
    m.text = QStringLiteral("The file /x/y.db is read-only.");
    m.buttons = QStringList{QStringLiteral("Keep waiting"), QStringLiteral("Quit")};
    return m;
}

TEST(UserMessage, LoggedThenAskedThroughTheHandler)
{
    QStringList lines;
    twtest::captureLog(&lines, LOG_INFO_LEVEL);
    std::vector<QString> asked;
    // The handler's return value becomes showUserMessage's result; the previous handler is kept so
    // it can be restored.
    const UserMessageHandler previous = setUserMessageHandler([&](const UserMessage& m) {
        asked.push_back(m.text);
        return 0;
    });
    StderrCapture err;
    EXPECT_EQ(showUserMessage(question()), 0);
    setUserMessageHandler(previous);
    twtest::stopCapturingLog();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(lines.size(), 1);
    // A critical message is logged at ERROR on the user-msg channel.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("user-msg   The file /x/y.db is read-only."))) << lines[0].toStdString();
    EXPECT_TRUE(err.text().isEmpty()) << "a working log needs no copy on standard error";
}

TEST(UserMessage, WithoutALogTheMessageGoesToStandardErrorAndNobodyAnswersWithTheLastButton)
{
    // With no destination the log cannot take the lines, so messages go to standard error.
    QsLogging::Logger::instance().clearDestinations();
    StderrCapture err;
    // The default handler: nobody to ask.
    EXPECT_EQ(showUserMessage(question()), 1);
    UserMessage plain;
    plain.title = QStringLiteral("Note");
    plain.text = QStringLiteral("plain");
    // A message with no buttons answers 0.
    EXPECT_EQ(showUserMessage(plain), 0);
    const QByteArray text = err.text();
    // Counted once: the text reaches standard error a single time, not once as a log line and
    // again as the question.
    EXPECT_EQ(text.count("The file /x/y.db is read-only."), 1) << text.constData();
    EXPECT_TRUE(text.contains("plain")) << text.constData();
}

TEST(UserMessage, AFailedAssertionBeforeTheLogExistsReachesStandardError)
{
    QsLogging::Logger::instance().clearDestinations();
    // A do-nothing handler stands in for the current one while the assertion is raised.
    const AssertHandler previous = debugSetAssertHandler([](const char*, const char*, int, const char*, const QString&) {});
    StderrCapture err;
    debugAssertFailed("QDir::root().mkpath(m_dataPath)", "FrameworkManager.cpp", 12,
                      "could not create data directory. The data folder /ro/QTR-Zoz2 cannot be created.");
    debugSetAssertHandler(previous);
    const QByteArray text = err.text();
    // Standard error gets the assertion line with the file and line number, then the message after
    // "Fatal error:".
    EXPECT_TRUE(text.contains("Assertion 'QDir::root().mkpath(m_dataPath)' failed in FrameworkManager.cpp(12)")) << text.constData();
    EXPECT_TRUE(text.contains("Fatal error: could not create data directory. The data folder /ro/QTR-Zoz2 cannot be created."))
        << text.constData();
}

TEST(UserMessage, ALogFileThatCannotBeWrittenSendsTheLinesToStandardError)
{
    QTemporaryDir dir;
    // The log file's name is taken by a folder.
    const QString log = dir.filePath(QStringLiteral("app.log"));
    // A folder at the log path keeps the file from being opened for writing.
    ASSERT_TRUE(QDir().mkpath(log));
    QsLogging::Logger::instance().clearDestinations();
    StderrCapture err;
    debugSetupLogging(log, {QStringLiteral("tonwick")});
    // The setup still reports a working destination, because the lines are expected to go to
    // standard error instead.
    EXPECT_TRUE(QsLogging::Logger::instance().hasWorkingDestination());
    TW_LOG_CHANNEL("fmwk");
    logError("cannot open database '%s': %s", "/d/x.db", "the file is read-only");
    const QByteArray text = err.text();
    QsLogging::Logger::instance().clearDestinations();
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(text.contains("cannot write the log file " + QFile::encodeName(log))) << text.constData();
    EXPECT_TRUE(text.contains("cannot open database '/d/x.db': the file is read-only")) << text.constData();
}

} // namespace
