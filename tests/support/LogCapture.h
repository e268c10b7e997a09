// Log lines for tests: a destination that appends to a list, and a capture that owns the logger
// for as long as it lives.
#pragma once

#include "debug/Debugging.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <string>

namespace twtest {

// Appends every written line to `lines` (which must outlive it). The logger serialises writes;
// read the list on the writing thread or after the writers are done.
class LineSink : public QsLogging::Destination {
public:
    explicit LineSink(QStringList* lines) : m_lines(lines) {}
    void write(const QString& line) override { m_lines->append(line); }

private:
    QStringList* m_lines;
};

// Replaces every destination of the logger by `lines` at threshold `level`, with no muted
// channel or text; the caller removes it with stopCapturingLog().
void captureLog(QStringList* lines, int level = LOG_TRACE_LEVEL);
// Removes every destination and sets the threshold back to INFO.
void stopCapturingLog();

// Collects every logger line while it lives, from any thread: it replaces the logger's
// destinations, sets the threshold to `level` and forgets the muted channels and texts; its end
// removes every destination and sets the threshold back to INFO.
class LogCapture {
public:
    // As a level: capture at the logger's present threshold and muting, and leave both alone at
    // the end.
    static constexpr int KeepThreshold = -1;

    explicit LogCapture(int level = LOG_TRACE_LEVEL);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    void clear();
    // Lines containing `text`.
    int count(const QString& text) const;
    bool has(const QString& text) const { return count(text) > 0; }
    QStringList matching(const QString& text) const;
    // Index of the first line containing `text` at or after `from`, -1 when none.
    int find(const QString& text, int from = 0) const;
    // The last `last` lines (all with a negative count), one a line, for failure messages.
    std::string dump(int last = -1) const;

private:
    class Sink;
    const bool m_setThreshold;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace twtest
