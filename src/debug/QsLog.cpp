/*
 * Implements the shared logger. Logger::instance keeps a list of owned destinations under one
 * mutex. write formats each message once into a line with its level word and time, then passes
 * that line to every destination in turn. Destinations either append to a file opened when they
 * are made or write to standard error.
 */
#include "QsLog.h"
#include "Debugging.h"

#include <QDateTime>
#include <QMutexLocker>
#include <cstdio>

namespace QsLogging {

const char* levelWord(int level)
{
    static const char* const words[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
    // The table is indexed by level, which relies on TraceLevel being 0 and the levels being
    // consecutive.
    if (level < TraceLevel || level > FatalLevel)
        return nullptr;
    return words[level];
}

FileDestination::FileDestination(const QString& path)
    : m_file(path)
{
    // Truncate replaces an existing log file; the stream is bound only when the file opened, so
    // write stays silent otherwise.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        m_stream.setDevice(&m_file);
}

void FileDestination::write(const QString& line)
{
    if (!m_file.isOpen())
        return;
    m_stream << line << '\n';
    // Flushing every line keeps the file complete up to the last line if the process dies.
    m_stream.flush();
}

void DebugOutputDestination::write(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

Logger& Logger::instance()
{
    static Logger* logger = new Logger; // never destroyed: threads may log during exit
    return *logger;
}

void Logger::addDestination(Destination* destination)
{
    TW_ASSERT(destination);
    if (!destination)
        return;
    QMutexLocker lock(&m_mutex);
    m_destinations.emplace_back(destination);
}

void Logger::clearDestinations()
{
    QMutexLocker lock(&m_mutex);
    m_destinations.clear();
}

bool Logger::hasWorkingDestination()
{
    QMutexLocker lock(&m_mutex);
    for (const auto& d : m_destinations)
        if (d && d->isWorking())
            return true;
    return false;
}

QString Logger::formatLine(int level, const QString& message)
{
    const char* word = levelWord(level);
    // An unknown level still yields a line, as INFO; the width of 5 right-aligns the word, e.g. "
    // INFO" beside "ERROR".
    if (!word)
        word = "INFO";
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(word), 5)
        .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")))
        .arg(message);
}

void Logger::write(int level, const QString& message)
{
    // Once the assertion handler returns, the message is still written, labelled INFO.
    if (!levelWord(level))
        TW_ASSERT(!"bad log level");
    const QString line = formatLine(level, message);
    bool sawNull = false;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& d : m_destinations) {
            if (d)
                d->write(line);
            else
                sawNull = true;
        }
    }
    // Reported outside the lock: the assertion handler logs through this logger.
    if (sawNull)
        TW_ASSERT(!"null log destination");
}

} // namespace QsLogging
