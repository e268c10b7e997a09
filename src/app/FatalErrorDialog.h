// The program's answer to a failed assertion: the fatal-error dialog.
#pragma once

class QString;

// Installs the dialog as the assertion handler (debugSetAssertHandler). The dialog shows on the
// GUI thread; an assertion on a worker thread waits there for the user's answer. "Close" ends the
// process with status 1, "Ignore" carries on. Without a widget application it behaves as "Close".
void installFatalErrorDialog();

// Shows the dialog for one failed assertion (`message` may be null); returns when "Ignore" is chosen.
void showFatalErrorDialog(const char* message, const QString& assertionLine);
