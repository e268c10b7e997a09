/*
 * Tests the logging layer by routing every logged line into a list through the fixture, then
 * checking line layout, level words, threshold and muting, truncation, Qt message routing, file
 * output and assertion reporting. Each test starts with one line sink as the only destination, no
 * mutes and the info threshold. The fixture restores the same state afterwards, so levels and
 * mutes cannot leak between tests. Tests that install a Qt message handler or an assertion handler
 * put the previous one back before checking results.
 */
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Lines logged through the macros here carry this channel name, which appears padded in every
// expected line.
TW_LOG_CHANNEL("tw-main");

class Logging : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first leaves the line sink as the only destination, so lines counts exactly
        // what one test logged.
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        debugClearMutes();
        debugSetLevel(LOG_INFO_LEVEL);
    }
    void TearDown() override
    {
        QsLogging::Logger::instance().clearDestinations();
        debugClearMutes();
        debugSetLevel(LOG_INFO_LEVEL);
    }
    // Filled by the sink with one entry per written line.
    QStringList lines;
};

// logEntry names the enclosing function, so EntryTrace expects loginCloud in the text.
void loginCloud() { logEntry(); }

TEST_F(Logging, LineFormatAndLevelWords)
{
    struct Case {
        int level;
        const char* prefix;
    };
    // Level words are right-aligned in five characters and followed by a space, so INFO and WARN
    // get a leading space.
    const Case cases[] = {{LOG_TRACE_LEVEL, "TRACE "}, {LOG_DEBUG_LEVEL, "DEBUG "}, {LOG_INFO_LEVEL, " INFO "}, {LOG_WARN_LEVEL, " WARN "}, {LOG_ERROR_LEVEL, "ERROR "}, {LOG_FATAL_LEVEL, "FATAL "}};
    // Trace is the lowest level, so every case passes the threshold.
    debugSetLevel(LOG_TRACE_LEVEL);
    for (const auto& c : cases) {
        lines.clear();
        TW_LOG(c.level, "loading %s...", "fonts");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QLatin1String(c.prefix))) << lines[0].toStdString();
        // Level word, a space, HH:MM:SS.mmm, a space, the channel padded to ten plus a separator
        // (tw-main and four spaces), the message, then a trailing space.
        const QRegularExpression re(QStringLiteral("^.{5} \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d tw-main    loading fonts\\.\\.\\. $"));
        EXPECT_TRUE(re.match(lines[0]).hasMatch()) << lines[0].toStdString();
    }
}

TEST_F(Logging, EntryTrace)
{
    debugSetLevel(LOG_TRACE_LEVEL);
    loginCloud();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("TRACE "));
    EXPECT_TRUE(lines[0].endsWith(" tw-main    loginCloud entered... ")) << lines[0].toStdString();
}

TEST_F(Logging, ThresholdFiltersBelow)
{
    // SetUp left the threshold at info, so this debug line is dropped.
    logDebug("hidden %d", 1);
    logInfo("shown");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("shown"));
}

TEST_F(Logging, LevelByName)
{
    struct Case {
        const char* arg;
        int expected;
    };
    // Names match regardless of case; an unknown name, a missing value or an extra equals sign
    // leaves the info level.
    const Case cases[] = {{"--log-level=DEBUG", LOG_DEBUG_LEVEL}, {"--log-level=trace", LOG_TRACE_LEVEL}, {"--log-level=verbose", LOG_INFO_LEVEL}, {"--log-level", LOG_INFO_LEVEL}, {"--log-level=a=b", LOG_INFO_LEVEL}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // Resetting before each case makes a failed parse show as info rather than as the previous
        // case's level.
        debugSetLevel(LOG_INFO_LEVEL);
        debugSetupLogging(dir.filePath("x.log"), {"tonwick", c.arg});
        EXPECT_EQ(QsLogging::Logger::instance().level(), c.expected) << c.arg;
    }
    // the first matching argument wins, and index 0 is never looked at
    debugSetupLogging(dir.filePath("x.log"), {"--log-level=error", "--log-level=warn", "--log-level=fatal"});
    EXPECT_EQ(QsLogging::Logger::instance().level(), LOG_WARN_LEVEL);
    qInstallMessageHandler(nullptr);
}

TEST_F(Logging, MutingChannelLevelAndTexts)
{
    debugSetLevel(LOG_TRACE_LEVEL);
    // Muting at trace drops only trace lines from audio-seq; its debug line and every audio-out
    // line still pass.
    debugMuteChannel("audio-seq", LOG_TRACE_LEVEL);
    // A message containing this text is dropped whatever its channel or level, as the info line
    // below shows.
    debugMuteMessage("[object Object]");
    debugLog(LOG_TRACE_LEVEL, "audio-seq", "f", __FILE__, __LINE__, "muted");
    debugLog(LOG_DEBUG_LEVEL, "audio-seq", "f", __FILE__, __LINE__, "kept");
    debugLog(LOG_TRACE_LEVEL, "audio-out", "f", __FILE__, __LINE__, "other channel");
    logInfo("value [object Object] here");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("kept"));
    EXPECT_TRUE(lines[1].contains("other channel"));
    EXPECT_FALSE(debugWouldLog(LOG_TRACE_LEVEL, "audio-seq"));
    EXPECT_TRUE(debugWouldLog(LOG_DEBUG_LEVEL, "audio-seq"));
}

TEST_F(Logging, LongMessageIsTruncatedNotLost)
{
    const std::string big(20000, 'x');
    logInfo("%s", big.c_str());
    ASSERT_EQ(lines.size(), 1);
    // The 20000-character message is cut to a line of 8000 to 8300 characters instead of being
    // dropped.
    EXPECT_GT(lines[0].size(), 8000);
    EXPECT_LT(lines[0].size(), 8300);
}

TEST_F(Logging, QtMessagesGoToQtlogAndMutedTextsAreDropped)
{
    qInstallMessageHandler(customQtMessageOutput);
    // Mutes also apply to Qt messages, so the TypeError warning is dropped.
    debugMuteMessage("is not an object");
    qWarning("something odd %d", 42);
    qWarning("TypeError: x is not an object");
    // qDebug falls below the info threshold, leaving the first warning and the critical message,
    // which maps to ERROR.
    qDebug("below threshold");
    qCritical("bad");
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(" WARN "));
    EXPECT_TRUE(lines[0].endsWith("qtlog      something odd 42 ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("ERROR "));
}

TEST_F(Logging, FileDestinationRecreatesAndAppendsLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("QTR-Zoz2.log");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This content must be gone afterwards: the destination recreates the file instead of
        // appending to it.
        f.write("old content\n");
    }
    QsLogging::Logger::instance().addDestination(new QsLogging::FileDestination(path));
    logInfo("first");
    logWarn("second");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Reading right after logging relies on each line reaching the file before the log call
    // returns.
    const QStringList fileLines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(fileLines.size(), 2);
    EXPECT_TRUE(fileLines[0].endsWith("first "));
    EXPECT_TRUE(fileLines[1].startsWith(" WARN"));
}

TEST_F(Logging, UnopenableFileStaysSilent)
{
    // A destination whose file cannot be opened writes nothing, and the line sink still receives
    // the line.
    QsLogging::Logger::instance().addDestination(new QsLogging::FileDestination("/nonexistent/dir/x.log"));
    logInfo("still works");
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(Logging, AssertionIsLoggedBeforeHandlerRuns)
{
    int linesSeenByHandler = -1;
    QString detail;
    QString msg;
    auto previous = debugSetAssertHandler([&](const char*, const char*, int, const char* message, const QString& line) {
        // Counting inside the handler proves the FATAL line was written before the handler ran.
        linesSeenByHandler = lines.size();
        detail = line;
        msg = message ? message : "";
    });
    const int mgr = 0;
    TW_ASSERT_MSG(mgr != 0, "failed to initialize framework.");
    debugSetAssertHandler(previous);
    ASSERT_EQ(linesSeenByHandler, 1);
    EXPECT_TRUE(lines[0].startsWith("FATAL "));
    EXPECT_TRUE(lines[0].contains("Assertion 'mgr != 0' failed in ")) << lines[0].toStdString();
    // Character 19 is past the level word and its space (6) and the time and its space (13), so
    // the handler gets the channel and message part.
    EXPECT_EQ(detail, lines[0].mid(19).trimmed());
    EXPECT_EQ(msg, "failed to initialize framework.");
}

TEST_F(Logging, AssertionOnWorkerThreadIsLoggedFromThatThread)
{
    // std::thread rather than QThread: its join is visible to the thread sanitizer.
    std::thread::id handlerThread;
    auto previous = debugSetAssertHandler([&](const char*, const char*, int, const char*, const QString&) {
        handlerThread = std::this_thread::get_id();
    });
    // The assertion fails on the worker, and the handler must run there, not on the test thread.
    std::thread worker([] { TW_ASSERT(1 == 2); });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    debugSetAssertHandler(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("Assertion '1 == 2' failed"));
    EXPECT_EQ(handlerThread, workerId);
}

} // namespace
