#include "UserMessage.h"

#include "Debugging.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <mutex>
#include <vector>

TW_LOG_CHANNEL("user-msg");

namespace {

std::mutex& handlerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

int showBox(const UserMessage& message)
{
    QMessageBox box;
    box.setWindowTitle(message.title);
    switch (message.kind) {
    case UserMessage::Information: box.setIcon(QMessageBox::Information); break;
    case UserMessage::Warning: box.setIcon(QMessageBox::Warning); break;
    case UserMessage::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setText(message.text);
    if (!message.details.isEmpty())
        box.setDetailedText(message.details);
    std::vector<QPushButton*> buttons;
    if (message.buttons.isEmpty()) {
        // The plain "OK" of the platform, as a standard button.
        buttons.push_back(box.addButton(QMessageBox::Ok));
    } else {
        for (int i = 0; i < message.buttons.size(); ++i)
            buttons.push_back(box.addButton(message.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    return int(buttons.size()) - 1;  // closed without a choice: the escape button
}

int defaultHandler(const UserMessage& message)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !debugCanAskUser()) {
        std::fprintf(stderr, "%s: %s\n", message.title.toLocal8Bit().constData(),
                     message.text.toLocal8Bit().constData());
        std::fflush(stderr);
        // Nobody can answer: the last button, the one a box closed without a choice gives.
        return message.buttons.isEmpty() ? 0 : int(message.buttons.size()) - 1;
    }
    if (QThread::currentThread() == app->thread())
        return showBox(message);
    int choice = 0;
    QMetaObject::invokeMethod(app, [&choice, message]() { choice = showBox(message); },
                              Qt::BlockingQueuedConnection);
    return choice;
}

UserMessageHandler& handler()
{
    static auto* h = new UserMessageHandler(defaultHandler);
    return *h;
}

} // namespace

UserMessageHandler setUserMessageHandler(UserMessageHandler h)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    UserMessageHandler previous = handler();
    handler() = h ? std::move(h) : UserMessageHandler(defaultHandler);
    return previous;
}

int showUserMessage(const UserMessage& message)
{
    const QByteArray text = message.text.toUtf8();
    const QByteArray details = message.details.toUtf8();
    const int level = message.kind == UserMessage::Critical ? LOG_ERROR_LEVEL
                      : message.kind == UserMessage::Warning ? LOG_WARN_LEVEL
                                                             : LOG_INFO_LEVEL;
    if (details.isEmpty())
        debugLog(level, tw_log_channel_, __func__, __FILE__, __LINE__, "%s", text.constData());
    else
        debugLog(level, tw_log_channel_, __func__, __FILE__, __LINE__, "%s (%s)", text.constData(),
                 details.constData());
    // Where nobody can be asked the default handler writes to standard error itself.
    const bool handlerWrites = !qobject_cast<QApplication*>(QCoreApplication::instance()) || !debugCanAskUser();
    if (!handlerWrites && !QsLogging::Logger::instance().hasWorkingDestination()) {
        std::fprintf(stderr, "%s\n", text.constData());
        if (!details.isEmpty())
            std::fprintf(stderr, "%s\n", details.constData());
        std::fflush(stderr);
    }
    UserMessageHandler h;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        h = handler();
    }
    return h(message);
}
