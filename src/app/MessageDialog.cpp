/*
 * Shows a user message as a modal box and turns the clicked button into an index. askTheUser,
 * installed by installMessageDialog, picks one of three paths: standard error when canAskUser says
 * nobody can answer, the box shown directly on the GUI thread, or a blocking hand-over to the GUI
 * thread from any other thread.
 */
#include "MessageDialog.h"

#include "debug/UserMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <vector>

namespace {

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
    // The first button is the default and the last the escape; a lone OK is both.
    std::vector<QPushButton*> buttons;
    if (message.buttons.isEmpty()) {
        buttons.push_back(box.addButton(QMessageBox::Ok)); // the platform's own "OK"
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
    return int(buttons.size()) - 1; // closed without a choice: the escape button
}

int askTheUser(const UserMessage& message)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !canAskUser()) {
        writeUserMessageToStderr(message);
        return unattendedChoice(message);
    }
    // BlockingQueuedConnection would deadlock when called from the GUI thread itself, so that case
    // calls the box directly; any other thread waits here until the box has closed.
    if (QThread::currentThread() == app->thread())
        return showBox(message);
    int choice = 0;
    QMetaObject::invokeMethod(
        app, [&choice, message]() { choice = showBox(message); }, Qt::BlockingQueuedConnection);
    return choice;
}

} // namespace

bool canAskUser()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void installMessageDialog()
{
    setUserMessageHandler(askTheUser);
}
