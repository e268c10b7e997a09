// Leveled, thread-safe logger with pluggable destinations.
#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <atomic>
#include <memory>
#include <vector>

namespace QsLogging {

enum Level { TraceLevel = 0,
             DebugLevel,
             InfoLevel,
             WarnLevel,
             ErrorLevel,
             FatalLevel };

// Word written at the start of every line for a level ("TRACE" ... "FATAL"); null for an unknown value.
const char* levelWord(int level);

class Destination {
public:
    virtual ~Destination() = default;
    virtual void write(const QString& line) = 0;
    // False when the lines go nowhere (a log file that could not be opened).
    virtual bool isWorking() const { return true; }
};

// Appends every line to a file that is recreated when the destination is made.
// A file that cannot be opened leaves the destination silent.
class FileDestination : public Destination {
public:
    explicit FileDestination(const QString& path);
    void write(const QString& line) override;
    bool isOpen() const { return m_file.isOpen(); }
    bool isWorking() const override { return isOpen(); }
    // Why the file could not be opened; empty when it is open.
    QString errorString() const { return isOpen() ? QString() : m_file.errorString(); }

private:
    QFile m_file;
    QTextStream m_stream;
};

// The platform debugger channel; on this platform, standard error.
class DebugOutputDestination : public Destination {
public:
    void write(const QString& line) override;
};

class Logger {
public:
    static Logger& instance();

    int level() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(int level) { m_level.store(level, std::memory_order_relaxed); }

    // Takes ownership. A null destination is an assertion failure and is not added.
    void addDestination(Destination* destination);
    // Removes every destination (tests and restarts only).
    void clearDestinations();
    // True when at least one destination takes the lines somewhere.
    bool hasWorkingDestination();

    // Writes one finished message: "%1 %2 %3" with the level word right-aligned in five
    // characters, the local time "hh:mm:ss.zzz" and the message.
    void write(int level, const QString& message);

    // The formatted line for a message, without writing it.
    static QString formatLine(int level, const QString& message);

private:
    Logger() = default;
    QMutex m_mutex;
    std::atomic<int> m_level{InfoLevel};
    std::vector<std::unique_ptr<Destination>> m_destinations;
};

} // namespace QsLogging
