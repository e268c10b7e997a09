// Failed assertions for tests: recorded instead of ending the process (as "Ignore" would).
#pragma once

#include "debug/Debugging.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <string>
#include <vector>

namespace twtest {

// Records every failed assertion while it lives and puts the previous handler back at its end.
class AssertRecorder {
public:
    struct Failure {
        std::string expression;
        std::string message;
    };
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    // The expressions of the failed checks, oldest first.
    QStringList expressions() const;
    std::vector<Failure> failures() const;
    // Their messages ("" where the check had none).
    std::vector<std::string> messages() const;
    bool empty() const;
    void clear();

private:
    AssertHandler m_previous;
    mutable std::mutex m_mutex;
    std::vector<Failure> m_failures;
};

// For test programs that record for their whole run: installs a handler appending the expression
// of every failed check to recordedAssertions() ("expression | message" with `withMessages` when the
// check has a message), which the tests read and clear. With TONWICK_TEST_ASSERT_TRACE set in the
// environment each failure's place is also written to standard error.
void recordAssertions(bool withMessages = false);
QStringList& recordedAssertions();

} // namespace twtest
