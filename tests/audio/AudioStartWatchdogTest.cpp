// The watchdog around PortAudio's start, against a real sound server and against a local socket
// that accepts connections and never answers (a hung sound server).
#include "audio/Audio.h"
#include "audio/AudioStartWatchdog.h"
#include "debug/UserMessage.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A Unix socket that accepts every connection and never says a word.
class MuteServer {
public:
    explicit MuteServer(const QString& path) : m_path(path.toLocal8Bit())
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.constData());
        m_ok = m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
               && ::listen(m_listener, 16) == 0;
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }
    ~MuteServer() { stop(); }

    bool ok() const { return m_ok; }
    int accepted() const { return m_accepted; }

    // Hangs up on every client and stops listening: the next connect is refused.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_clients)
            ::close(fd);
        m_clients.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        ::unlink(m_path.constData());
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.push_back(fd);
            ++m_accepted;
        }
    }

    QByteArray m_path;
    int m_listener = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::vector<int> m_clients;
    std::thread m_thread;
};

struct Question {
    qint64 atMs;
    UserMessage message;
};

TEST(AudioStartWatchdog, AnsweringSoundSystemAsksNothing)
{
    std::vector<Question> asked;
    const UserMessageHandler previous = setUserMessageHandler([&](const UserMessage& m) {
        asked.push_back({0, m});
        return 1;
    });
    EXPECT_EQ(Audio::initializeWatched(3000), Audio::WatchedStart::Ready);
    EXPECT_TRUE(asked.empty()) << asked.front().message.text.toStdString();
    EXPECT_TRUE(Audio::isInitialized());
    Audio::terminate();
    setUserMessageHandler(previous);
}

// Both cases in one test, in this order: the second leaves PortAudio's start stuck on its worker
// thread for the rest of the process.
TEST(AudioStartWatchdog, HungSoundServerAsksAndLetsTheLearnerWaitOrQuit)
{
    QTemporaryDir dir;
    const QString savedServer = qEnvironmentVariable("PULSE_SERVER");

    // 1. Keep waiting: the server then hangs up, the start goes on without it and ends.
    {
        MuteServer server(dir.filePath(QStringLiteral("hung-1")));
        ASSERT_TRUE(server.ok());
        qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("hung-1"))).toLocal8Bit());
        QElapsedTimer clock;
        clock.start();
        std::vector<Question> asked;
        const UserMessageHandler previous = setUserMessageHandler([&](const UserMessage& m) {
            asked.push_back({clock.elapsed(), m});
            server.stop();
            return 0; // "Keep waiting"
        });
        const Audio::WatchedStart result = Audio::initializeWatched(1000);
        setUserMessageHandler(previous);
        EXPECT_NE(result, Audio::WatchedStart::GaveUp);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_GE(server.accepted(), 1) << "PortAudio never reached the sound server";
        EXPECT_GE(asked[0].atMs, 900);
        EXPECT_EQ(asked[0].message.title, Audio::notAnsweringTitle());
        EXPECT_TRUE(asked[0].message.text.contains(QStringLiteral("not answer")));
        EXPECT_EQ(asked[0].message.buttons, (QStringList{QStringLiteral("Keep waiting"), QStringLiteral("Quit")}));
        Audio::terminate();
    }

    // 2. Keep waiting once, then quit: asked again after twice the patience, then given up.
    MuteServer server(dir.filePath(QStringLiteral("hung-2")));
    ASSERT_TRUE(server.ok());
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("hung-2"))).toLocal8Bit());
    QElapsedTimer clock;
    clock.start();
    std::vector<Question> asked;
    const UserMessageHandler previous = setUserMessageHandler([&](const UserMessage& m) {
        asked.push_back({clock.elapsed(), m});
        return asked.size() == 1 ? 0 : 1;
    });
    const Audio::WatchedStart result = Audio::initializeWatched(1000);
    const qint64 total = clock.elapsed();
    setUserMessageHandler(previous);
    EXPECT_EQ(result, Audio::WatchedStart::GaveUp);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_GE(asked[0].atMs, 900);
    EXPECT_GE(asked[1].atMs - asked[0].atMs, 1900) << "asked again too soon";
    EXPECT_LT(total, 20000) << "the watchdog did not come back";
    EXPECT_FALSE(Audio::isInitialized());
    qputenv("PULSE_SERVER", savedServer.toLocal8Bit());
    // The worker thread stays inside PortAudio; the process ends without waiting for it.
    std::fflush(nullptr);
    const bool failed = ::testing::Test::HasFailure() || ::testing::UnitTest::GetInstance()->failed_test_count() > 0;
    std::_Exit(failed ? 1 : 0);
}

} // namespace
