// An exclusive lock on the data directory, held for the life of the program, so that two
// programs never share one store and one log. It is an flock(2) on a small file in the
// directory: the system drops it when the holder ends, even after a crash, so it never goes
// stale; a holder that is stopped or hung keeps it.
#pragma once

#include <QString>

namespace edufrmwk {

class DataDirectoryLock {
public:
    enum Result {
        Acquired,      // this process holds the directory now
        HeldElsewhere, // another process holds it
        Unavailable,   // no lock file can be made or opened (read-only directory): not held
    };

    DataDirectoryLock() = default;
    ~DataDirectoryLock();
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

    // The lock file of an application's data directory: `dataPath`/`appName`.lock.
    static QString lockFilePath(const QString& dataPath, const QString& appName);

    // Tries once, without waiting. The process id is written into the file for whoever looks.
    [[nodiscard]] Result acquire(const QString& lockFile);
    // Gives the lock up (before a restart hands the directory to a new process).
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // Why the last acquire did not succeed.
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace edufrmwk
