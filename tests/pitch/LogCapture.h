// Collects logger lines for the duration of a test.
#pragma once

#include "debug/Debugging.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <string>

class LogCapture {
public:
    // All logger destinations are replaced by this capture's sink, so while it lives its lines go
    // nowhere else. Mutes are cleared so that no message is held back.
    explicit LogCapture(int level = LOG_TRACE_LEVEL)
    {
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new Sink(this));
        debugClearMutes();
        debugSetLevel(level);
    }
    // Lines logged after this point reach no destination, and the level returns to info.
    ~LogCapture()
    {
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
    }
    int count(const char* text) const
    {
        // The sink writes under the same mutex, so counting sees a consistent list.
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        // A line counts if it contains the text anywhere, so one line can match several queries.
        for (const QString& line : m_lines)
            if (line.contains(QString::fromUtf8(text)))
                ++n;
        return n;
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    class Sink : public QsLogging::Destination {
    public:
        explicit Sink(LogCapture* owner) : m_owner(owner) {}
        void write(const QString& line) override
        {
            // Appends through a pointer to its owning capture, under that capture's mutex.
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            m_owner->m_lines.append(line);
        }

    private:
        LogCapture* m_owner;
    };
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
