// The detector as the microphone note input and the input calibration use it.
//
// Two detection paths share the PitchDetector interface:
//  - "tracker" (the default): a NoteTracker as the only strategy; YIN estimates every 5.8 ms,
//    attacks from the signal level, and notes segmented with the expected melody as a prior;
//  - "classic": chunks of 2048 samples analysed twice each, dynamic wavelet pitch, onsets over
//    frames of 2048 with hops of 512, and the heuristics chain: averaging (16, 8), silence
//    filter, closest octave, quantisation (0.8), unique filter, onset coordinator (0.1 s, 0.8 s).
#pragma once

#include "pitch/PitchDetector.h"

#include <memory>
#include <string>

enum class InputDetector { Tracker,
                           Classic };

// "tracker" or "classic".
const char* inputDetectorName(InputDetector kind);
// Reads a name as inputDetectorName() writes it; false (and *kind unchanged) for any other text.
[[nodiscard]] bool inputDetectorFromName(const std::string& name, InputDetector* kind);

std::unique_ptr<PitchDetector> createMicrophonePitchDetector(PitchListener* listener = nullptr,
                                                             InputDetector kind = InputDetector::Tracker);
// Rebuilds an existing detector for the other path: strategies, chain and chunking. Listener,
// expected notes, noise floor and peak amplitude stay. Call while no capture feeds samples.
void configureMicrophonePitchDetector(PitchDetector& detector, InputDetector kind);
// The path a detector built by the functions above runs.
InputDetector microphoneInputDetector(const PitchDetector& detector);
