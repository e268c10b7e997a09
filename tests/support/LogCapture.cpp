/*
 * Routes the logger into test-owned lists in two ways: free functions that attach a LineSink to a
 * caller's list, and a LogCapture whose private Sink appends to its own list under its mutex. Both
 * begin by clearing every logger destination, so only the latest capture receives lines, and both
 * clear them again at their end. Readers of a LogCapture copy or filter under the same mutex the
 * Sink writes under.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <ostream>

namespace twtest {

void captureLog(QStringList* lines, int level)
{
    QsLogging::Logger::instance().clearDestinations();
    QsLogging::Logger::instance().addDestination(new LineSink(lines));
    debugClearMutes();
    debugSetLevel(level);
}

void stopCapturingLog()
{
    QsLogging::Logger::instance().clearDestinations();
    // INFO is set whatever the threshold was before the capture began.
    debugSetLevel(LOG_INFO_LEVEL);
}

class LogCapture::Sink : public QsLogging::Destination {
public:
    explicit Sink(LogCapture* owner) : m_owner(owner) {}
    void write(const QString& line) override
    {
        // Writers may be on any thread while a test reads, so the append shares the readers'
        // mutex.
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        m_owner->m_lines.append(line);
    }

private:
    LogCapture* m_owner;
};

// With KeepThreshold (-1), neither the mutes nor the level are touched, here or in the destructor.
LogCapture::LogCapture(int level) : m_setThreshold(level != KeepThreshold)
{
    QsLogging::Logger::instance().clearDestinations();
    // The destructor clears destinations before the members go, so Sink never writes into a
    // destroyed list.
    QsLogging::Logger::instance().addDestination(new Sink(this));
    if (m_setThreshold) {
        debugClearMutes();
        debugSetLevel(level);
    }
}

LogCapture::~LogCapture()
{
    QsLogging::Logger::instance().clearDestinations();
    if (m_setThreshold)
        debugSetLevel(LOG_INFO_LEVEL);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

int LogCapture::count(const QString& text) const
{
    // Takes no lock itself: matching() locks, and std::mutex is not recursive.
    return matching(text).size();
}

QStringList LogCapture::matching(const QString& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // QStringList::filter matches case-sensitively by default.
    return m_lines.filter(text);
}

int LogCapture::find(const QString& text, int from) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative `from` counts as 0; a `from` at or past the end gives -1.
    for (int i = std::max(0, from); i < m_lines.size(); ++i)
        if (m_lines[i].contains(text))
            return i;
    return -1;
}

std::string LogCapture::dump(int last) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int first = last < 0 ? 0 : std::max(0, int(m_lines.size()) - last);
    return m_lines.mid(first).join(QLatin1Char('\n')).toStdString();
}

} // namespace twtest
