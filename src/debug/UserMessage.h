// Messages the learner has to see: what went wrong and where, with a few choices.
//
// Every message is also logged (channel "user-msg"), and written to standard error while no log
// file takes the lines (before the data directory exists, or when it cannot be written).
// The program shows them in a box (installMessageDialog, in the application); tools and tests
// get the default, which writes to standard error, or install their own handler, so that
// nothing ever blocks on a box nobody answers.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct UserMessage {
    enum Kind { Information,
                Warning,
                Critical };
    Kind kind = Warning;
    QString title;
    QString text;
    // Longer technical detail (a file list, the reader's error); may be empty.
    QString details;
    // Button labels, the first being the default; empty means one "OK" button.
    QStringList buttons;
};

// Shows the message and returns the index of the chosen button. The default handler writes the
// message to standard error and takes the last button, as closing a box without a choice would.
using UserMessageHandler = std::function<int(const UserMessage&)>;
// Installs `handler` (null restores the default); returns the previous one.
UserMessageHandler setUserMessageHandler(UserMessageHandler handler);

// Logs the message, then asks the handler. Returns the chosen button's index.
int showUserMessage(const UserMessage& message);

// The answer of someone who cannot be asked: the last button (0 when there is none).
int unattendedChoice(const UserMessage& message);
// Writes "title: text" (and the details) to standard error.
void writeUserMessageToStderr(const UserMessage& message);
