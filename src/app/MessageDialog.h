// The program's message boxes for showUserMessage (debug/UserMessage.h).
#pragma once

// Installs the box as the user message handler: a modal box on the GUI thread (a message from a
// worker thread waits there for the answer), with the message's buttons. Where nobody can answer
// (no widget application, or a platform that shows nothing) the message goes to standard error
// and the last button is taken, as closing the box would.
void installMessageDialog();

// False when nobody can answer a dialog: no widget application, or a platform that shows
// nothing ("offscreen", "minimal"). A dialog there would wait forever.
bool canAskUser();
