/*
 * Replaces the debug assertion handler with one that asks the user whether to close the program or
 * go on. The dialog shows the message and puts the assertion line in its details. Close ends the
 * process with status 1, and any other answer returns. Without a QApplication, or when
 * canAskUser() is false, the handler prints to standard error and exits. On a worker thread it
 * runs the dialog on the GUI thread and blocks until the user answers.
 */
#include "FatalErrorDialog.h"

#include "MessageDialog.h"
#include "debug/Debugging.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QThread>
#include <cstdio>
#include <cstdlib>

// Must run on the GUI thread, since it builds and executes a modal widget.
void showFatalErrorDialog(const char* message, const QString& assertionLine)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Fatal error..."));
    box.setIcon(QMessageBox::Critical);
    QString text = QStringLiteral("Fatal error");
    if (message)
        text += QStringLiteral(": ") + QString::fromUtf8(message);
    box.setText(text);
    box.setInformativeText(QStringLiteral(
        "The application encountered a fatal error and must be closed.  Please try reopening it again."));
    box.setDetailedText(assertionLine);
    box.setStandardButtons(QMessageBox::Close | QMessageBox::Ignore);
    box.setDefaultButton(QMessageBox::Close);
    // A 400-pixel spacer across the whole last row keeps the box at least that wide, so the
    // detailed text is readable.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        auto* spacer = new QSpacerItem(400, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Ignore, or closing the box some other way, returns to the caller.
    if (box.exec() == QMessageBox::Close)
        std::exit(1);
}

namespace {

void askTheUser(const char*, const char*, int, const char* message, const QString& assertionLine)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !canAskUser()) {
        // Nobody to ask (no widgets, or a platform that shows nothing): behave as if Close was chosen.
        std::fprintf(stderr, "%s\n", assertionLine.toLocal8Bit().constData());
        if (message)
            std::fprintf(stderr, "Fatal error: %s\n", message);
        std::exit(1);
    }
    // This check has to come first: a BlockingQueuedConnection to an object on the calling thread
    // would deadlock.
    if (QThread::currentThread() == app->thread()) {
        showFatalErrorDialog(message, assertionLine);
        return;
    }
    // A worker thread: the dialog belongs to the GUI thread; wait for the user's answer.
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    // Kept apart from the copy so that a null message stays null rather than becoming an empty
    // string on the GUI thread.
    const bool hasMessage = message != nullptr;
    QMetaObject::invokeMethod(
        app, [text, hasMessage, assertionLine]() { showFatalErrorDialog(hasMessage ? text.constData() : nullptr, assertionLine); },
        Qt::BlockingQueuedConnection);
}

} // namespace

void installFatalErrorDialog()
{
    debugSetAssertHandler(askTheUser);
}
