// The General MIDI program that sounds the notes of every score played from now on (questions,
// answers played back, previews). Process-wide: the settings set it, each rendering reads it, so a
// change takes effect with the next playback. Percussive scores keep their own key sounds.
#pragma once

namespace playbackinstrument {

// Acoustic Grand Piano.
constexpr int kDefaultProgram = 0;

// General MIDI numbers its programs 0-127.
constexpr bool isProgram(int program)
{
    return program >= 0 && program <= 127;
}

// The program of the next renderings; one outside 0-127 is refused (false, with a WARN) and the
// current one stays.
bool setProgram(int program);
int program();

} // namespace playbackinstrument
