/*
 * Lets tests catch failed assertions in two ways: a scoped recorder object whose handler appends
 * (expression, message) pairs under a mutex, and a process-wide handler that appends strings to a
 * static list. The recorder saves the handler it replaces and reinstates it when destroyed. Each
 * accessor copies what it returns under the lock, so a test can read while other threads are still
 * failing checks.
 */
#include "support/AssertRecorder.h"

#include <cstdio>

namespace twtest {

AssertRecorder::AssertRecorder()
{
    // The lambda holds `this`; the class cannot be copied, and the destructor removes the handler,
    // so the pointer stays valid while it is installed. A null expression or message is stored as
    // "".
    m_previous = debugSetAssertHandler([this](const char* expression, const char*, int, const char* message,
                                              const QString&) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.push_back({expression ? expression : "", message ? message : ""});
    });
}

AssertRecorder::~AssertRecorder()
{
    // Restores the handler saved at construction, replacing any installed in between.
    debugSetAssertHandler(m_previous);
}

QStringList AssertRecorder::expressions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    for (const Failure& f : m_failures)
        out << QString::fromStdString(f.expression);
    return out;
}

std::vector<AssertRecorder::Failure> AssertRecorder::failures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

std::vector<std::string> AssertRecorder::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const Failure& f : m_failures)
        out.push_back(f.message);
    return out;
}

bool AssertRecorder::empty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures.empty();
}

void AssertRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
}

// Neither locked nor reset here; tests clear it themselves.
QStringList& recordedAssertions()
{
    static QStringList s_failed;
    return s_failed;
}

// Saves no previous handler, so it stays until something else replaces it. For example, expression
// "x > 0" with message "bad" gives "x > 0 | bad" when withMessages is set; a null message leaves
// just "x > 0".
void recordAssertions(bool withMessages)
{
    debugSetAssertHandler([withMessages](const char* expression, const char* file, int line, const char* message,
                                         const QString&) {
        QString entry = QString::fromUtf8(expression ? expression : "");
        if (withMessages && message)
            entry += QStringLiteral(" | ") + QString::fromUtf8(message);
        recordedAssertions().append(entry);
        // The variable is read at each failure, so it can be set after installation.
        if (qEnvironmentVariableIsSet("TONWICK_TEST_ASSERT_TRACE"))
            std::fprintf(stderr, "assertion %s at %s:%d\n", expression ? expression : "", file ? file : "", line);
    });
}

} // namespace twtest
