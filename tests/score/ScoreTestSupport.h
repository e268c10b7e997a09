// Shared set-up of the score tests: an assertion handler that records instead of ending the
// program, and small helpers. Each test program links one entry: ScoreTestMain.cpp with a GUI
// application (the painted item, playback) or ScoreCoreTestMain.cpp without one (the analysis).
#pragma once

#include "debug/Debugging.h"
#include "support/AssertRecorder.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace scoretest {

// Assertions failed since the last reset (expression texts).
inline QStringList& failedAssertions() { return twtest::recordedAssertions(); }

// The SoundFont for tests: the build's copy or Debian's; empty when none is installed.
QString soundFontPath();

// Loads the SoundFont once per process; false when there is none.
bool ensureSynth();

// Loads the score sound banks from the committed assets once per process.
bool ensureSoundBanks();

// The logger's threshold (TRACE with SCORE_TEST_TRACE set, else ERROR) and the assertion recorder.
void setUpTestProgram();

} // namespace scoretest
