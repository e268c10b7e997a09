// Shared set-up of the score tests: a GUI application (offscreen when there is no display), an
// assertion handler that records instead of showing the fatal dialog, and small helpers.
#pragma once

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

} // namespace scoretest
