/*
 * Filters and formats log messages, then hands them to the shared QsLogging logger. Each message
 * is checked first against the level threshold, then against muted channel keys and muted texts,
 * and is then prefixed with its channel. Qt's own messages come in through customQtMessageOutput
 * once debugInit has installed it. A failed assertion is logged at FATAL before a replaceable
 * handler decides what happens next. debugSetupLogging runs the setup steps in a fixed order.
 */
#include "Debugging.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Written during start-up only, read afterwards without locking.
std::vector<std::string>& mutedKeys()
{
    // Allocated once and never freed, so the list stays usable while static objects are destroyed
    // at exit.
    static auto* keys = new std::vector<std::string>;
    return *keys;
}

std::vector<QByteArray>& mutedTexts()
{
    static auto* texts = new std::vector<QByteArray>;
    return *texts;
}

// A key is the channel, a colon and the level as one raw byte, the same form debugMuteChannel
// builds; a null channel counts as the empty name.
bool isMutedKey(const char* channel, int level)
{
    const auto& keys = mutedKeys();
    if (keys.empty())
        return false;
    std::string key(channel ? channel : "");
    key += ':';
    key += char(level);
    for (const auto& k : keys)
        if (k == key)
            return true;
    return false;
}

// Matches muted texts as substrings. debugLog passes the format string, not the formatted message,
// so a mute must match text that is literally in the format.
bool isMutedText(const char* text)
{
    for (const auto& t : mutedTexts())
        if (std::strstr(text, t.constData()))
            return true;
    return false;
}

std::mutex& handlerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

// Without a program to ask the user (tools, tests that install nothing): the FATAL line goes to
// standard error as well and the process ends with status 1.
void defaultAssertHandler(const char*, const char*, int, const char* message, const QString& assertionLine)
{
    // (Without a working log debugAssertFailed has written both already.)
    if (QsLogging::Logger::instance().hasWorkingDestination()) {
        std::fprintf(stderr, "%s\n", assertionLine.toLocal8Bit().constData());
        if (message)
            std::fprintf(stderr, "Fatal error: %s\n", message);
    }
    std::exit(1);
}

AssertHandler& assertHandler()
{
    static auto* h = new AssertHandler(defaultAssertHandler);
    return *h;
}

// The channel is padded on the right to ten characters and followed by a space, e.g. "audio-seq"
// becomes "audio-seq  ". snprintf returns the length it wanted, so a prefix that fills the
// 8192-byte buffer leaves the message part out; the forced terminator ends any truncated text.
void vlog(int level, const char* channel, const char* function, const char* format, va_list args)
{
    char buffer[8192];
    int used;
    if (level == LOG_TRACE_LEVEL && !format) {
        used = std::snprintf(buffer, sizeof buffer, "%-10s %s entered...", channel ? channel : "",
                             function ? function : "");
        // The entry trace has no message, so an empty format makes vsnprintf add nothing.
        format = "";
    } else {
        used = std::snprintf(buffer, sizeof buffer, "%-10s ", channel ? channel : "");
    }
    if (used < 0)
        used = 0;
    if (size_t(used) < sizeof buffer - 1)
        std::vsnprintf(buffer + used, sizeof buffer - size_t(used), format, args);
    buffer[sizeof buffer - 1] = '\0';
    QString text = QString::fromUtf8(buffer).trimmed();
    text += QLatin1Char(' ');
    QsLogging::Logger::instance().write(level, text);
}

} // namespace

bool debugWouldLog(int level, const char* channel)
{
    if (level < QsLogging::Logger::instance().level())
        return false;
    return !isMutedKey(channel, level);
}

// The cheap level and channel checks come before the text search; file and line are accepted but
// not written.
void debugLog(int level, const char* channel, const char* function, const char*, int, const char* format, ...)
{
    if (level < QsLogging::Logger::instance().level())
        return;
    if (isMutedKey(channel, level))
        return;
    if (isMutedText(format ? format : ""))
        return;
    va_list args;
    va_start(args, format);
    vlog(level, channel, function, format, args);
    va_end(args);
}

// Routes Qt's own messages through customQtMessageOutput and resets the threshold to INFO.
void debugInit()
{
    qInstallMessageHandler(customQtMessageOutput);
    debugSetLevel(LOG_INFO_LEVEL);
}

void debugSetLevel(int level)
{
    QsLogging::Logger::instance().setLevel(level);
}

void debugSetLevelByName(const QString& name)
{
    static const char* const names[] = {"trace", "debug", "info", "warn", "error", "fatal"};
    const QString lower = name.toLower();
    // The list index equals the level value (trace 0 ... fatal 5); a name that matches none, such
    // as "verbose", leaves the level unchanged.
    for (int i = 0; i < 6; ++i) {
        if (lower == QLatin1String(names[i])) {
            debugSetLevel(i);
            return;
        }
    }
}

void debugAddLogFile(const QString& path)
{
    QsLogging::Logger::instance().addDestination(new QsLogging::FileDestination(path));
}

void debugAddDebugOutput()
{
    QsLogging::Logger::instance().addDestination(new QsLogging::DebugOutputDestination);
}

void debugMuteChannel(const char* channel, int level)
{
    std::string key(channel ? channel : "");
    key += ':';
    key += char(level);
    mutedKeys().push_back(key);
}

void debugMuteMessage(const QString& text)
{
    mutedTexts().push_back(text.toUtf8());
}

void debugClearMutes()
{
    mutedKeys().clear();
    mutedTexts().clear();
}

void debugSetupLogging(const QString& logFilePath, const QStringList& arguments)
{
    // debugInit resets the level to INFO, so the --log-level argument, applied last, wins over it.
    debugInit();
    auto* file = new QsLogging::FileDestination(logFilePath);
    const QString fileError = file->errorString();
    QsLogging::Logger::instance().addDestination(file);
    const bool console = arguments.contains(QStringLiteral("--log-console"));
    // A log nobody can read is no log: without the file the lines go to standard error.
    if (console || !fileError.isEmpty())
        debugAddDebugOutput();
    if (!fileError.isEmpty())
        debugLog(LOG_WARN_LEVEL, "debug", __func__, __FILE__, __LINE__,
                 "cannot write the log file %s (%s); logging to standard error",
                 logFilePath.toLocal8Bit().constData(), fileError.toLocal8Bit().constData());
    static const QRegularExpression levelArg(QStringLiteral("^--log-level=.*$"));
    // Only the first --log-level= argument after the program name counts. "--log-level=debug" sets
    // DEBUG, while "--log-level=a=b" splits into three parts and is ignored without looking
    // further.
    for (int i = 1; i < arguments.size(); ++i) {
        if (levelArg.match(arguments.at(i)).hasMatch()) {
            const QStringList parts = arguments.at(i).split(QLatin1Char('='));
            if (parts.size() == 2)
                debugSetLevelByName(parts.at(1));
            break;
        }
    }
}

AssertHandler debugSetAssertHandler(AssertHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    AssertHandler previous = assertHandler();
    // A null handler puts the default back, so the stored handler is never empty.
    assertHandler() = handler ? std::move(handler) : AssertHandler(defaultAssertHandler);
    return previous;
}

void debugAssertFailed(const char* expression, const char* file, int line, const char* message)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "Assertion '%s' failed in %s(%d)", expression ? expression : "",
                  file ? file : "", line);
    const QString assertionLine = QString::fromUtf8(buffer);
    // Logged before anything else happens, from whatever thread failed.
    QsLogging::Logger::instance().write(LOG_FATAL_LEVEL, assertionLine);
    // Before the log file exists (or when it cannot be written) the reason still reaches someone.
    if (!QsLogging::Logger::instance().hasWorkingDestination()) {
        std::fprintf(stderr, "%s\n", buffer);
        if (message)
            std::fprintf(stderr, "Fatal error: %s\n", message);
        std::fflush(stderr);
    }
    // The handler is copied under the lock and called outside it, so a handler that logs or
    // installs another handler does not wait on this mutex.
    AssertHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = assertHandler();
    }
    handler(expression, file, line, message, assertionLine);
}

void customQtMessageOutput(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    int level;
    switch (type) {
    case QtDebugMsg: level = LOG_DEBUG_LEVEL; break;
    case QtWarningMsg: level = LOG_WARN_LEVEL; break;
    case QtCriticalMsg: level = LOG_ERROR_LEVEL; break;
    case QtFatalMsg: level = LOG_FATAL_LEVEL; break;
    // Any other message type, such as QtInfoMsg, is dropped.
    default: return;
    }
    if (level < QsLogging::Logger::instance().level() || isMutedKey("qtlog", level))
        return;
    const QByteArray utf8 = message.toUtf8();
    // The muted texts are checked against the whole Qt message here, because the format passed on
    // is just "%s".
    if (isMutedText(utf8.constData()))
        return;
    debugLog(level, "qtlog", "customQtMessageOutput", __FILE__, __LINE__, "%s", utf8.constData());
}
