/*
 * Runs the audio layer's initialisation on a detached worker thread while the calling thread keeps
 * Qt's event loop turning until the worker reports done. Each time the wait passes its next
 * deadline, the learner is asked whether to keep waiting or quit, and each "Keep waiting" doubles
 * the patience. The worker and the waiting loop share one heap-held Attempt, so the worker can
 * still write its flags after a wait that gave up has returned.
 */
#include "audio/AudioStartWatchdog.h"

#include "audio/Audio.h"
#include "debug/Debugging.h"
#include "debug/UserMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <memory>
#include <thread>

TW_LOG_CHANNEL("audio");

namespace Audio {

namespace {

// Shared by the waiting GUI thread and the worker, which may outlive the wait.
struct Attempt {
    // Written by the worker after ready, so a reader that sees done also sees the result.
    std::atomic<bool> done{false};
    std::atomic<bool> ready{false};
};

} // namespace

QString notAnsweringTitle()
{
    return QStringLiteral("The sound system is not answering");
}

QString notAnsweringText()
{
    return QStringLiteral(
        "The sound system (sound server) does not answer, so the program cannot start its audio.\n\n"
        "You can keep waiting, or quit and try again after restarting the sound server or the computer.");
}

WatchedStart initializeWatched(int patienceMs)
{
    if (isInitialized())
        return WatchedStart::Ready;
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt]() {
        attempt->ready = initialize();
        attempt->done = true;
    }).detach();

    QElapsedTimer clock;
    clock.start();
    // The deadline for the first question is clamped to at least 1 ms so that doubling always
    // grows it: with 5000, questions come at about 5 s, then 10 s after that answer, then 20 s
    // after the next.
    qint64 nextQuestionMs = qMax(patienceMs, 1);
    qint64 patience = nextQuestionMs;
    while (!attempt->done) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (attempt->done || clock.elapsed() < nextQuestionMs)
            continue;
        logWarn("the sound system has not answered for %lld ms", clock.elapsed());
        UserMessage message;
        message.kind = UserMessage::Warning;
        message.title = notAnsweringTitle();
        message.text = notAnsweringText();
        message.buttons = QStringList{QStringLiteral("Keep waiting"), QStringLiteral("Quit")};
        // The worker may have finished while the message was being built; then no question is
        // shown.
        if (attempt->done)
            break;
        if (showUserMessage(message) == 1) {
            logError("the sound system did not answer; quitting at the learner's request");
            return WatchedStart::GaveUp;
        }
        patience *= 2;
        nextQuestionMs = clock.elapsed() + patience;
        logInfo("waiting for the sound system");
    }
    if (clock.elapsed() >= patienceMs)
        logInfo("the sound system answered after %lld ms", clock.elapsed());
    return attempt->ready ? WatchedStart::Ready : WatchedStart::Failed;
}

} // namespace Audio
