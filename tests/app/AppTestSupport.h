// Shared helpers of the application shell tests: a log capture and an assertion recorder.
#pragma once

#include "debug/Debugging.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// Collects every written log line while it lives.
class LogCapture {
public:
    LogCapture()
    {
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new Sink(&m_lines));
    }
    ~LogCapture() { QsLogging::Logger::instance().clearDestinations(); }

    const QStringList& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    // Index of the first line containing `text` at or after `from`, -1 when none.
    int find(const QString& text, int from = 0) const
    {
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines[i].contains(text))
                return i;
        return -1;
    }
    std::string dump() const { return m_lines.join(QLatin1Char('\n')).toStdString(); }

private:
    class Sink : public QsLogging::Destination {
    public:
        explicit Sink(QStringList* lines) : m_lines(lines) {}
        void write(const QString& line) override { m_lines->append(line); }
    private:
        QStringList* m_lines;
    };
    QStringList m_lines;
};

// Records failed assertions instead of showing the fatal-error dialog ("Ignore" in effect).
class AssertRecorder {
public:
    struct Failure {
        std::string expression;
        std::string message;
    };
    AssertRecorder()
    {
        m_previous = debugSetAssertHandler([this](const char* expression, const char*, int, const char* message,
                                                  const QString&) {
            m_failures.push_back({expression ? expression : "", message ? message : ""});
        });
    }
    ~AssertRecorder() { debugSetAssertHandler(m_previous); }

    const std::vector<Failure>& failures() const { return m_failures; }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& f : m_failures)
            out.push_back(f.message);
        return out;
    }

private:
    AssertHandler m_previous;
    std::vector<Failure> m_failures;
};

// True when every message starts with its expected head (the fixed text before the path and the
// reason a message adds), in the same number and order.
inline bool messagesStartWith(const std::vector<std::string>& messages, const std::vector<std::string>& heads)
{
    if (messages.size() != heads.size())
        return false;
    for (size_t i = 0; i < heads.size(); ++i)
        if (messages[i].rfind(heads[i], 0) != 0)
            return false;
    return true;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

inline bool touchFile(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
