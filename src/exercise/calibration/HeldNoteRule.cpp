/*
 * Buffers detected notes in start order, along with the times of quiet level frames. Notes are
 * decided oldest first, once the level stream has passed each one's hold plus settle. A note fails
 * if a later note on another key starts within its hold, or if quiet frames after the onset grace
 * form a run that reaches longestGap. Otherwise its key is queued for takeHeld.
 */
#include "HeldNoteRule.h"

#include <algorithm>

HeldNoteRule::HeldNoteRule(const HeldNoteRuleSettings& settings) : m_settings(settings) {}

void HeldNoteRule::reset()
{
    m_pending.clear();
    m_quiet.clear();
    m_levelTime = -1.0;
    m_loudest = 0.0;
    m_held.clear();
}

void HeldNoteRule::addNote(double time, int midi)
{
    // upper_bound keeps m_pending sorted by start time even though notes are reported late; notes
    // with equal times keep their arrival order.
    const auto at = std::upper_bound(m_pending.begin(), m_pending.end(), time,
                                     [](double t, const Note& n) { return t < n.time; });
    m_pending.insert(at, Note{time, midi});
    decide();
}

void HeldNoteRule::addLevel(double time, double rms)
{
    m_loudest = std::max(m_loudest, rms);
    // A frame is quiet below the absolute floor or below the gate fraction of the loudest level so
    // far, this frame included. Example: loudest 0.2 and gate 0.1 make anything under 0.02 quiet.
    if (rms < m_settings.silentBelow || rms < m_loudest * m_settings.relativeGate)
        m_quiet.push_back(time);
    // max keeps the decision time from moving backwards.
    m_levelTime = std::max(m_levelTime, time);
    decide();
}

std::vector<int> HeldNoteRule::takeHeld()
{
    std::vector<int> out;
    out.swap(m_held);
    return out;
}

void HeldNoteRule::decide()
{
    while (!m_pending.empty()) {
        const Note note = m_pending.front();
        const double end = note.time + m_settings.hold;
        // With the defaults, a note starting at 1.0 s is decided only once a level at 1.8 s or
        // later has come in; every later note waits behind it.
        if (m_levelTime < end + m_settings.settle)
            return;
        m_pending.pop_front();
        bool held = true;
        for (const Note& later : m_pending) {
            if (later.time >= end)
                break;
            if (later.midi != note.midi) {
                held = false; // the pitch moved to another key within the hold
                break;
            }
        }
        // The voice must not stop: a quiet stretch as long as longestGap ends the note.
        double runStart = -1.0;
        double previous = -1.0;
        for (double t : m_quiet) {
            if (t < note.time + m_settings.onsetGrace || t > end)
                continue;
            // Quiet frames more than 15 ms apart start a new run.
            if (runStart < 0 || t - previous > 0.015)
                runStart = t;
            previous = t;
            // Each frame counts as 10 ms long. Frames at 1.10, 1.11, …, 1.17 give 0.07 + 0.01 =
            // 0.08, which reaches the default longestGap; the 1e-9 absorbs rounding.
            if (t - runStart + 0.01 >= m_settings.longestGap - 1e-9) {
                held = false;
                break;
            }
        }
        if (held)
            m_held.push_back(note.midi);
    }
    // Quiet frames before every note still to decide are no longer needed.
    const double keepFrom = m_pending.empty() ? m_levelTime - m_settings.hold - m_settings.settle : m_pending.front().time;
    while (!m_quiet.empty() && m_quiet.front() < keepFrom)
        m_quiet.pop_front();
}
