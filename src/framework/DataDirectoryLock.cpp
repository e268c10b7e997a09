/*
 * Implements the lock with open(2) and a non-blocking flock(2) on the lock file, and keeps the
 * descriptor in m_fd for as long as the lock is held. acquire() opens the file read-write, or
 * read-only when the file exists in an unwritable place. It then takes the lock and, when it could
 * write, stores the process id. release() and the destructor unlock and close the file.
 */
#include "framework/DataDirectoryLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace edufrmwk {

DataDirectoryLock::~DataDirectoryLock()
{
    release();
}

// Example: "/data" and "app" give "/data/app.lock" on Unix.
QString DataDirectoryLock::lockFilePath(const QString& dataPath, const QString& appName)
{
    return dataPath + QDir::separator() + appName + QStringLiteral(".lock");
}

DataDirectoryLock::Result DataDirectoryLock::acquire(const QString& lockFile)
{
    // A held lock is reported as Acquired again without reopening, even for a different lockFile.
    if (isHeld())
        return Acquired;
    m_error.clear();
    const QByteArray path = QFile::encodeName(lockFile);
    // Close-on-exec: a program started from this one (a restart) must not inherit the lock.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Only a descriptor opened for writing gets the process id below.
    bool writable = fd >= 0;
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC); // an existing file in a read-only place
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Unavailable;
    }
    // LOCK_NB makes the call fail at once instead of waiting when another open file holds the
    // lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK is the one error that means another holder. Any other error gives
        // Unavailable with the system's message.
        if (err == EWOULDBLOCK) {
            m_error = QStringLiteral("the directory is in use by another process");
            return HeldElsewhere;
        }
        m_error = QString::fromLocal8Bit(std::strerror(err));
        return Unavailable;
    }
    if (writable) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Truncating first removes a longer id left by an earlier holder. pwrite at offset 0 then
        // writes the id and a newline.
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
            (void)written; // the id is only a hint for people
        }
    }
    m_fd = fd;
    return Acquired;
}

void DataDirectoryLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    // Reset to -1 so that isHeld() is false and a second release(), such as the destructor's, does
    // nothing.
    m_fd = -1;
}

} // namespace edufrmwk
