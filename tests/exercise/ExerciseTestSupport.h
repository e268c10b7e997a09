// Shared set-up of the exercise tests: a GUI application (offscreen without a display), an
// assertion handler that records instead of showing the fatal dialog, a log recorder and scores.
#pragma once

#include "debug/Debugging.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <ostream>

class Score;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace exercisetest {

// Assertions failed since the last clear (expression texts).
QStringList& failedAssertions();

// A score holding `gmn` at `tempo`; null when the text is refused.
std::unique_ptr<Score> makeScore(const QString& gmn, int tempo = 60);

// The SoundFont loaded into the MIDI synthesizer once per process; false when there is none.
bool ensureSynth();
// The counting and solfege banks, once per process.
bool ensureSoundBanks();

// Records every log line written while it lives.
class LogRecorder {
public:
    explicit LogRecorder(int level = LOG_TRACE_LEVEL);
    ~LogRecorder();
    int count(const QString& text) const;
    QStringList lines() const;
    void clear();

private:
    class Sink;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace exercisetest
