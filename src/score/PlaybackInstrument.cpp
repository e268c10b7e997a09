#include "score/PlaybackInstrument.h"

#include "debug/Debugging.h"

#include <atomic>

TW_LOG_CHANNEL("score");

namespace playbackinstrument {

namespace {
// Set on the GUI thread; a rendering may read it from another one.
std::atomic<int> s_program{kDefaultProgram};
} // namespace

bool setProgram(int value)
{
    if (!isProgram(value)) {
        logWarn("%d is not a General MIDI program; keeping %d", value, s_program.load());
        return false;
    }
    if (s_program.exchange(value) != value)
        logDebug("playback instrument: program %d", value);
    return true;
}

int program()
{
    return s_program.load();
}

} // namespace playbackinstrument
