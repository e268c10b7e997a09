// One program per data directory: the lock, what a second start on a held directory leaves alone,
// and the messages that name what and where (on standard error when no log file can be written).
#include "FrameworkTestSupport.h"
#include "framework/DataDirectoryLock.h"
#include "framework/FrameworkManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace edufrmwk;

namespace {

// Standard error into a file while it lives.
class StderrCapture {
public:
    // The constructor flushes stderr, keeps a duplicate of descriptor 2 in m_saved, then opens the
    // capture file (owner-only, truncated) and moves it onto descriptor 2. From then on everything
    // this process writes to standard error, the framework's messages included, lands in the file
    // until restore() runs.
    StderrCapture() : m_path(m_dir.filePath(QStringLiteral("stderr.txt")))
    {
        // Flushing first keeps text already buffered for the real standard error out of the
        // capture file.
        std::fflush(stderr);
        // This duplicate is the only way back to the original standard error; restore() puts it
        // back on descriptor 2.
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Restoring here means a test that never calls text() still leaves standard error as it found
    // it.
    ~StderrCapture() { restore(); }
    // text() restores first, so all captured output is flushed into the file before it is read.
    // Later output, including gtest's failure messages, then goes to the real standard error.
    QByteArray text()
    {
        // After the first restore, m_saved is -1, so the destructor's call does nothing.
        restore();
        return fwtest::fileBytes(m_path);
    }

private:
    void restore()
    {
        // m_saved below zero means already restored, which lets text() and the destructor both
        // call this.
        if (m_saved < 0)
            return;
        // Flushing before the swap makes buffered output reach the capture file rather than the
        // restored stream.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    // m_dir must stay declared before m_path, because the constructor builds m_path from m_dir and
    // members are initialized in declaration order.
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

// Each test gets a fresh data home and has its working directory restored afterwards. It also
// fails on any assertion the framework recorded meanwhile.
class DataDirectoryLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // FrameworkManager places its data directory under this variable; the tests below expect
        // it at home/<application name>.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        // Cleared first so that TearDown only reports assertions raised during this test.
        twtest::recordedAssertions().clear();
        savedCwd = QDir::currentPath();
    }
    void TearDown() override
    {
        twtest::stopCapturingLog();
        QDir::setCurrent(savedCwd);
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
    }
    QTemporaryDir home;
    QString savedCwd;
};

TEST_F(DataDirectoryLockTest, OneHolderAtATime)
{
    // The lock file is the application name plus ".lock" inside the given directory.
    const QString file = DataDirectoryLock::lockFilePath(home.path(), QStringLiteral("App"));
    EXPECT_EQ(file, home.filePath(QStringLiteral("App.lock")));
    DataDirectoryLock first;
    DataDirectoryLock second;
    ASSERT_EQ(first.acquire(file), DataDirectoryLock::Acquired);
    EXPECT_TRUE(first.isHeld());
    // The holder writes its process id as text into the lock file.
    EXPECT_EQ(fwtest::fileBytes(file).trimmed(), QByteArray::number(qint64(::getpid())));
    // Even inside one process, a second lock object is refused while the first holds the file, and
    // it says why.
    EXPECT_EQ(second.acquire(file), DataDirectoryLock::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());
    EXPECT_FALSE(second.errorString().isEmpty());
    first.release();
    EXPECT_EQ(second.acquire(file), DataDirectoryLock::Acquired);

    DataDirectoryLock nowhere;
    // A lock file whose directory does not exist gives Unavailable, not HeldElsewhere.
    EXPECT_EQ(nowhere.acquire(home.filePath(QStringLiteral("missing/dir/App.lock"))), DataDirectoryLock::Unavailable);
    EXPECT_FALSE(nowhere.errorString().isEmpty());
}

TEST_F(DataDirectoryLockTest, StoppedHolderKeepsItAndAnEndedOneLeavesNothingStale)
{
    const QString file = DataDirectoryLock::lockFilePath(home.path(), QStringLiteral("App"));
    // The pipe lets the parent wait until the child has tried the lock before probing it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DataDirectoryLock lock;
        // The child sends 'y' only if it got the lock; a failed write ends it with status 2.
        const char ok = lock.acquire(file) == DataDirectoryLock::Acquired ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(2);
        ::raise(SIGSTOP); // a hung first instance
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');
    int status = 0;
    // WUNTRACED makes waitpid return once the child has stopped, so the probe below runs against a
    // stopped holder.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));

    DataDirectoryLock mine;
    EXPECT_EQ(mine.acquire(file), DataDirectoryLock::HeldElsewhere) << "a stopped holder still holds it";
    // Ended without any chance to tidy up: the lock goes with the process.
    ::kill(child, SIGKILL);
    // Reaping the child first makes sure it is gone before the lock is tried again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(mine.acquire(file), DataDirectoryLock::Acquired);
}

// A second start on a held directory must fail with RC_IN_USE, open no store and leave the log and
// store bytes exactly as the first manager left them.
TEST_F(DataDirectoryLockTest, SecondManagerOnAHeldDirectoryTouchesNeitherLogNorStore)
{
    FrameworkManager first;
    ASSERT_EQ(first.initialize("TonwickLock", "1"), RC_OK);
    const QString data = home.filePath("TonwickLock");
    const QString log = data + "/TonwickLock.log";
    const QString store = data + "/TonwickLock.db";
    // Byte copies taken now are compared after the second manager has been destroyed, so even its
    // cleanup must not touch the files.
    const QByteArray logBefore = fwtest::fileBytes(log);
    const QByteArray storeBefore = fwtest::fileBytes(store);
    ASSERT_TRUE(logBefore.contains("framework initialized"));

    {
        FrameworkManager second;
        EXPECT_EQ(second.initialize("TonwickLock", "1"), RC_IN_USE);
        EXPECT_EQ(second.getDatabase(), nullptr) << "the store was opened";
        EXPECT_TRUE(second.lastError().contains(QStringLiteral("already running but not responding")))
            << second.lastError().toStdString();
        // The message names the data directory the other instance holds.
        EXPECT_TRUE(second.lastError().contains(data)) << second.lastError().toStdString();
    }
    EXPECT_EQ(fwtest::fileBytes(log), logBefore) << "the first instance's log was recreated";
    EXPECT_EQ(fwtest::fileBytes(store), storeBefore);
    twtest::stopCapturingLog();

    // Once the first is gone (a restart releases it first), the next start proceeds.
    first.releaseDataDirectory();
    FrameworkManager third;
    EXPECT_EQ(third.initialize("TonwickLock", "1"), RC_OK);
}

TEST_F(DataDirectoryLockTest, WithoutALogFileTheReasonGoesToStandardError)
{
    // The log file cannot be written (its name is taken by a folder) and the store is read-only.
    const QString data = home.filePath("TonwickRO");
    // A directory at the log file's path makes the log file impossible to open.
    ASSERT_TRUE(QDir().mkpath(data + "/TonwickRO.log"));
    {
        // The first manager creates the store file; its scope ends so its lock is released before
        // the read-only start.
        FrameworkManager maker;
        ASSERT_EQ(maker.initialize("TonwickRO", "1"), RC_OK);
    }
    twtest::stopCapturingLog();
    const QString store = data + "/TonwickRO.db";
    ASSERT_TRUE(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray before = fwtest::fileBytes(store);

    // Capture starts before the manager is made, so every message of its start is in the file.
    StderrCapture err;
    FrameworkManager fm;
    EXPECT_EQ(fm.initialize("TonwickRO", "1"), RC_OPEN_FAILED);
    const QByteArray text = err.text();
    EXPECT_EQ(fm.lastError(), QStringLiteral("The progress store %1 is read-only.").arg(store));
    EXPECT_TRUE(text.contains("cannot write the log file " + QFile::encodeName(data + "/TonwickRO.log")))
        << text.constData();
    EXPECT_TRUE(text.contains("cannot open database '" + QFile::encodeName(store) + "': the file is read-only"))
        << text.constData();
    EXPECT_EQ(fwtest::fileBytes(store), before);

    // Going on without the store: everything works in memory and nothing reaches the file.
    twtest::stopCapturingLog();
    // After RC_OPEN_FAILED the manager can go on in memory; the writes below must leave the
    // read-only file byte for byte unchanged.
    ASSERT_EQ(fm.continueWithoutStore(), RC_OK);
    EXPECT_TRUE(fm.isWithoutStore());
    UserSession* session = nullptr;
    ASSERT_EQ(fm.login("user", "zebrafox", &session), RC_OK);
    EXPECT_EQ(fm.saveMark(session, "grade_1/rhythm/quiz", 0.5, 3, false), RC_OK);
    EXPECT_EQ(fwtest::fileBytes(store), before);
    EXPECT_NE(fm.getModel(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The framework uses Qt, which needs an application object before any test runs.
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
