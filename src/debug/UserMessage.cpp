/*
 * Shows a message to the user. It logs the message at ERROR, WARN or INFO according to its kind,
 * and writes it to standard error when no log destination works. It then passes the message to a
 * replaceable handler whose return value is the chosen button index. The default handler answers
 * without asking and picks the last button.
 */
#include "UserMessage.h"

#include "Debugging.h"

#include <cstdio>
#include <mutex>

TW_LOG_CHANNEL("user-msg");

namespace {

std::mutex& handlerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

int defaultHandler(const UserMessage& message)
{
    // showUserMessage has written it already when there is no working log.
    if (QsLogging::Logger::instance().hasWorkingDestination())
        writeUserMessageToStderr(message);
    return unattendedChoice(message);
}

UserMessageHandler& handler()
{
    static auto* h = new UserMessageHandler(defaultHandler);
    return *h;
}

} // namespace

int unattendedChoice(const UserMessage& message)
{
    // With buttons "Retry", "Ignore", "Quit" this returns 2; with no buttons, 0.
    return message.buttons.isEmpty() ? 0 : int(message.buttons.size()) - 1;
}

void writeUserMessageToStderr(const UserMessage& message)
{
    std::fprintf(stderr, "%s: %s\n", message.title.toLocal8Bit().constData(), message.text.toLocal8Bit().constData());
    if (!message.details.isEmpty())
        std::fprintf(stderr, "%s\n", message.details.toLocal8Bit().constData());
    std::fflush(stderr);
}

UserMessageHandler setUserMessageHandler(UserMessageHandler h)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    UserMessageHandler previous = handler();
    // A null handler restores the default, so the stored handler is never empty.
    handler() = h ? std::move(h) : UserMessageHandler(defaultHandler);
    return previous;
}

int showUserMessage(const UserMessage& message)
{
    const QByteArray text = message.text.toUtf8();
    const QByteArray details = message.details.toUtf8();
    const int level = message.kind == UserMessage::Critical  ? LOG_ERROR_LEVEL
                      : message.kind == UserMessage::Warning ? LOG_WARN_LEVEL
                                                             : LOG_INFO_LEVEL;
    // Details, when present, follow the text in parentheses.
    if (details.isEmpty())
        debugLog(level, tw_log_channel_, __func__, __FILE__, __LINE__, "%s", text.constData());
    else
        debugLog(level, tw_log_channel_, __func__, __FILE__, __LINE__, "%s (%s)", text.constData(),
                 details.constData());
    if (!QsLogging::Logger::instance().hasWorkingDestination())
        writeUserMessageToStderr(message);
    // Copied under the lock and called outside it, so a handler that blocks on a dialog or
    // installs another handler does not hold the mutex.
    UserMessageHandler h;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        h = handler();
    }
    return h(message);
}
