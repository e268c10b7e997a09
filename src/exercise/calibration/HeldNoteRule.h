// Which sung notes were held: a note counts once it has sounded on one key, without a break,
// for a while. The voice range step keeps only such notes, so a slide, a crack or a breath
// between notes does not widen the measured range.
//
// Two streams come in: the detector's notes (key and start time, reported a little after they
// start, from the detector's worker) and the input level (in time order, from the capture). A
// note is decided once the level has reached `hold + settle` seconds past its start, so that a
// change of key inside the hold has had time to be reported.
#pragma once

#include <deque>
#include <vector>

struct HeldNoteRuleSettings {
    double hold = 0.5;          // seconds on one key
    double settle = 0.3;        // how long after the hold a change of key may still be reported
    double onsetGrace = 0.08;   // a quiet moment this soon after the start is the attack
    double silentBelow = 0.003; // RMS level that is silence whatever the voice's loudness
    double relativeGate = 0.1;  // ... and below this fraction of the loudest level so far
    double longestGap = 0.08;   // a quiet stretch this long ends the note (shorter ones are dropouts)
};

class HeldNoteRule {
public:
    explicit HeldNoteRule(const HeldNoteRuleSettings& settings = HeldNoteRuleSettings());

    void reset();
    // A note the detector heard: its MIDI key and start (seconds from the capture start).
    void addNote(double time, int midi);
    // The RMS level of the input around `time`, in time order.
    void addLevel(double time, double rms);
    // The keys of the notes decided as held since the last call, in start order.
    std::vector<int> takeHeld();

private:
    struct Note {
        double time;
        int midi;
    };
    void decide();

    HeldNoteRuleSettings m_settings;
    std::deque<Note> m_pending; // in start order
    std::deque<double> m_quiet; // times of quiet level frames still needed
    double m_levelTime = -1.0;
    double m_loudest = 0.0;
    std::vector<int> m_held;
};
