// Start-up's wait for the sound system, with a watchdog.
//
// PortAudio's initialisation talks to the sound server (PulseAudio through ALSA's "pulse"
// plugin); a server whose socket accepts but never answers makes it wait forever. The
// initialisation therefore runs on a worker thread while the GUI thread waits. When it has not
// finished after `patienceMs`, the learner is told that the sound system is not answering and
// chooses between keeping on waiting (asked again after twice as long) and quitting.
#pragma once

#include <QString>

namespace Audio {

enum class WatchedStart {
    Ready,  // the audio layer is initialised
    Failed, // PortAudio reported an error (logged)
    GaveUp, // the learner chose to quit while the sound system did not answer
};

// The message shown while the sound system does not answer; its buttons are "Keep waiting"
// (index 0) and "Quit" (index 1).
QString notAnsweringTitle();
QString notAnsweringText();

// Runs `Audio::initialize` under the watchdog. Must be called on the GUI thread (it keeps the
// event loop turning while it waits). An initialisation that never returns stays on its worker
// thread; the process is expected to end after GaveUp.
[[nodiscard]] WatchedStart initializeWatched(int patienceMs = 5000);

} // namespace Audio
