// printf-style logging front end with channels, muting and assertions.
//
// Every source file names its channel once and then logs through the short macros:
//
//   TW_LOG_CHANNEL("audio-seq");
//   ...
//   logEntry();                         // "audio-seq  play entered..."
//   logInfo("prepared %d regions", n);
//   TW_ASSERT_MSG(mgr != 0, "failed to initialize framework.");
#pragma once

#include "QsLog.h"

#include <QString>
#include <QtGlobal>
#include <functional>

enum DebugLevel {
    LOG_TRACE_LEVEL = QsLogging::TraceLevel,
    LOG_DEBUG_LEVEL = QsLogging::DebugLevel,
    LOG_INFO_LEVEL = QsLogging::InfoLevel,
    LOG_WARN_LEVEL = QsLogging::WarnLevel,
    LOG_ERROR_LEVEL = QsLogging::ErrorLevel,
    LOG_FATAL_LEVEL = QsLogging::FatalLevel,
};

// The one logging entry. A null format with TRACE is the function-entry trace.
void debugLog(int level, const char* channel, const char* function, const char* file, int line,
              const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

void debugInit();
void debugSetLevel(int level);
void debugSetLevelByName(const QString& name);
void debugAddLogFile(const QString& path);
void debugAddDebugOutput();
void debugMuteChannel(const char* channel, int level);
void debugMuteMessage(const QString& text);
// Forgets every muted key and text (tests only).
void debugClearMutes();

// True when a message at this level on this channel would be written (threshold and channel muting).
bool debugWouldLog(int level, const char* channel);

// The logger setup run once the data directory exists: log file, "--log-console", "--log-level=".
void debugSetupLogging(const QString& logFilePath, const QStringList& arguments);

// The assertion entry: logs the FATAL line at once, then runs the handler (see debugSetAssertHandler).
void debugAssertFailed(const char* expression, const char* file, int line, const char* message);

// What happens after the FATAL line of a failed assertion. The default writes the line to standard
// error and ends the process with status 1; the program installs its fatal-error dialog (which
// lets the user carry on) and tests install a recorder, so nothing ever blocks on a modal box.
// `assertionLine` is the text written at FATAL. Returns the previous handler.
using AssertHandler = std::function<void(const char* expression, const char* file, int line,
                                         const char* message, const QString& assertionLine)>;
AssertHandler debugSetAssertHandler(AssertHandler handler);

void customQtMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

#define TW_LOG_CHANNEL(name) [[maybe_unused]] static const char* const tw_log_channel_ = name

#define TW_LOG(level, ...) debugLog((level), tw_log_channel_, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define logTrace(...) TW_LOG(LOG_TRACE_LEVEL, __VA_ARGS__)
#define logDebug(...) TW_LOG(LOG_DEBUG_LEVEL, __VA_ARGS__)
#define logInfo(...) TW_LOG(LOG_INFO_LEVEL, __VA_ARGS__)
#define logWarn(...) TW_LOG(LOG_WARN_LEVEL, __VA_ARGS__)
#define logError(...) TW_LOG(LOG_ERROR_LEVEL, __VA_ARGS__)
#define logFatal(...) TW_LOG(LOG_FATAL_LEVEL, __VA_ARGS__)
// The function-entry trace: "<channel> <function> entered...".
#define logEntry() debugLog(LOG_TRACE_LEVEL, tw_log_channel_, __func__, __FILE__, __LINE__, nullptr)

#define TW_ASSERT(cond)                                                     \
    do {                                                                    \
        if (!(cond)) debugAssertFailed(#cond, __FILE__, __LINE__, nullptr); \
    } while (0)
#define TW_ASSERT_MSG(cond, msg)                                          \
    do {                                                                  \
        if (!(cond)) debugAssertFailed(#cond, __FILE__, __LINE__, (msg)); \
    } while (0)
