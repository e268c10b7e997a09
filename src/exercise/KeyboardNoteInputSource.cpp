/*
 * Turns each key press into a pitchless note onset followed at once by its end, using time -1.
 */
#include "exercise/KeyboardNoteInputSource.h"

#include "debug/Debugging.h"
#include "exercise/NoteInput.h"

TW_LOG_CHANNEL("tw-notein");

KeyboardNoteInputSource::KeyboardNoteInputSource(QObject* parent)
    : NoteInputSource(QStringLiteral("Keyboard"), parent)
{
}

void KeyboardNoteInputSource::onKeyPress(QKeyEvent* e)
{
    (void)e;
    logDebug("new keyboard \"note\"");
    NoteInput* in = input();
    if (!in || !in->isStarted())
        return;
    // An onset without pitch, then its end.
    in->handleInput(this, Pitch::C, -1, -1.0);
    // The onset can leave the input stopped; then no end is sent.
    if (in->isStarted())
        in->handleInput(this, Pitch::NONE, -1, -1.0);
}
