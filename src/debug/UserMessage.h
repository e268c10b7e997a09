// Messages the learner has to see: what went wrong and where, in a box with a few choices.
//
// Every message is also logged (channel "user-msg"), and written to standard error while no log
// file takes the lines (before the data directory exists, or when it cannot be written).
// The box is shown by a replaceable handler, so tests answer it without anything blocking.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct UserMessage {
    enum Kind { Information, Warning, Critical };
    Kind kind = Warning;
    QString title;
    QString text;
    // Longer technical detail (a file list, the reader's error); may be empty.
    QString details;
    // Button labels, the first being the default; empty means one "OK" button.
    QStringList buttons;
};

// Shows the message and returns the index of the chosen button. The default handler shows a
// modal box on the GUI thread (a worker thread waits for the answer). Where nobody can answer
// (no widget application, or a platform without a screen such as "offscreen") it writes the
// message to standard error and takes the last button, as closing the box would.
using UserMessageHandler = std::function<int(const UserMessage&)>;
// Installs `handler` (null restores the default); returns the previous one.
UserMessageHandler setUserMessageHandler(UserMessageHandler handler);

// Logs the message, then asks the handler. Returns the chosen button's index.
int showUserMessage(const UserMessage& message);
