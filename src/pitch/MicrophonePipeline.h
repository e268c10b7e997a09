// The detector as the microphone note input and the input calibration use it.
#pragma once

#include "pitch/PitchDetector.h"

#include <memory>

// A detector with chunks of 2048 samples analysed twice each, dynamic wavelet pitch, onsets over
// frames of 2048 with hops of 512, and the heuristics chain: averaging (16, 8), silence filter,
// closest octave, quantisation (0.8), unique filter, onset coordinator (0.1 s, 0.8 s).
std::unique_ptr<PitchDetector> createMicrophonePitchDetector(PitchListener* listener = nullptr);
