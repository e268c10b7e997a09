// Where the input settings take effect: the note input manager's inputs and its microphone
// source. Kept apart from the settings object so that each target is one small function.
#pragma once

#include <QString>

namespace settingtargets {

void applyMicNoiseFloor(double value);
void applyMicPeakAmplitude(double value);
// Makes `source` the active source of the input of exercise kind `mode`. A source the input does
// not hold ("keyboard" for singing, "midi", an unknown word) keeps the active one, with a WARN.
bool selectInputSource(const QString& mode, const QString& source);
void applyDetector(const QString& name);
void applyInputLatency(double ms);
void applyTapLatency(double ms);
// The program of the score playback from the next rendering on.
void applyPlaybackInstrument(int program);
// The singing range sung questions are moved into (MIDI keys; 0 = not measured).
void applyVoiceRange(int low, int high);

} // namespace settingtargets
