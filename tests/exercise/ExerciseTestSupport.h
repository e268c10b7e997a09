// Shared set-up of the exercise tests: a GUI application (offscreen without a display) that
// records failed assertions (twtest::recordedAssertions), scores and the MIDI synthesizer.
#pragma once

#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QString>
#include <memory>
#include <ostream>

class Score;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace exercisetest {

// A score holding `gmn` at `tempo`; null when the text is refused.
std::unique_ptr<Score> makeScore(const QString& gmn, int tempo = 60);

// The SoundFont loaded into the MIDI synthesizer once per process; false when there is none.
bool ensureSynth();
// The counting and solfege banks, once per process.
bool ensureSoundBanks();

} // namespace exercisetest
