// The sound libraries below PortAudio (ALSA, JACK) print what they find while probing devices
// straight to standard error: dozens of "ALSA lib ..." and "Cannot connect to server ..." lines on
// an ordinary desktop. Routed here, those lines go to the log at DEBUG on channel "tw-sndlib" and
// the terminal shows the program's own messages only.
#pragma once

// Installs the handlers; call before the audio layer first probes the devices. Idempotent.
void routeSoundLibraryMessagesToLog();

// One message of a sound library, as it is logged: the library's name, its text without the
// trailing newline, and (ALSA) the error code's text.
void logSoundLibraryMessage(const char* library, const char* text, int error = 0);
