/*
 * Heuristics of the pitch-detection chain. Each process(e) takes a candidate PitchEvent, may
 * rewrite it, and returns false to drop it. They consult the detector's expected note at
 * attainedCount() (the next melody note), its detectedNotes() and its onsets. AveragingHeuristic
 * turns a sliding window of frames into a majority note with a start and a duration. The other
 * heuristics fold octaves, snap near-semitones, or filter silence, repeats, intervals and onset
 * timing. OnsetCoordinatorHeuristic finds the averaging heuristic in the detector's list during
 * prepare(), so prepare must run after the chain is installed. Note 12 stands for no pitch.
 */
#include "pitch/Heuristics.h"

#include "debug/Debugging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TW_LOG_CHANNEL("pitch-hrstic");

namespace {

// True when the melody repeats a note at the attained position (E[A-1] and E[A] share a name).
bool melodyRepeatsNote(const PitchDetector& d)
{
    const int a = d.attainedCount();
    const PitchEvent* previous = d.expectedNote(a - 1);
    const PitchEvent* next = d.expectedNote(a);
    // Only note names are compared, so C4 followed by C5 counts as a repeat. At a == 0 the result
    // is false.
    return a > 0 && previous && next && previous->note == next->note;
}

} // namespace

// --- AveragingHeuristic ---

AveragingHeuristic::AveragingHeuristic(PitchDetector* detector, int windowSize, int minVotes, int expectedNoteWeight)
    : PitchDetectionHeuristic(detector, "AveragingHeuristic"),
      m_windowSize(std::max(windowSize, 1)),
      m_minVotes(minVotes != 0 ? minVotes : static_cast<int>(0.4 * std::max(windowSize, 1))),
      m_expectedNoteWeight(expectedNoteWeight)
{
}

void AveragingHeuristic::reset()
{
    // Clears the held-note start, the window and the merged history, so nothing carries over into
    // the next run.
    m_lastOutput = PitchEvent();
    m_window.clear();
    m_history.clear();
}

bool AveragingHeuristic::process(PitchEvent* e)
{
    // Every event joins the window. No decision is made until it holds m_windowSize events; a
    // minVotes of 0 was turned into 40% of that size (window 10: 4 votes).
    m_window.push_back(*e);
    if (static_cast<int>(m_window.size()) < m_windowSize) {
        logTrace("window is too small");
        return false;
    }
    const bool accepted = [&] {
        const PitchEvent* expected = mp_detector->expectedNote(mp_detector->attainedCount());
        // Notes outside 0..12 are counted as no pitch.
        auto noteOf = [](const PitchEvent& x) { return x.note >= 0 && x.note <= 12 ? x.note : 12; };

        int votes[13] = {};
        for (const PitchEvent& w : m_window)
            votes[noteOf(w)] += expected && w.note == expected->note ? m_expectedNoteWeight : 1;
        int winner = 12;
        int bestVotes = -1;
        // A winner must reach m_minVotes, and the strict comparison gives ties to the lower note.
        // When no note reaches it, winner stays 12. No pitch can also win outright.
        for (int n = 0; n <= 12; ++n) {
            if (votes[n] >= m_minVotes && votes[n] > bestVotes) {
                bestVotes = votes[n];
                winner = n;
            }
        }

        int octaveVotes[8] = {};
        for (const PitchEvent& w : m_window)
            if (noteOf(w) == winner && w.octave >= 0 && w.octave <= 7)
                ++octaveVotes[w.octave];
        int octave = 0;
        // Among the winner's frames, the most common octave in 0..7 is chosen, with ties going to
        // the lower octave.
        for (int o = 1; o < 8; ++o)
            if (octaveVotes[o] > octaveVotes[octave])
                octave = o;

        double sum = 0;
        int count = 0;
        for (const PitchEvent& w : m_window) {
            if (noteOf(w) == winner && w.octave == octave) {
                sum += w.frequency;
                ++count;
            }
        }
        // The mean is taken only over frames of the winning note and octave, and is -1 when there
        // are none.
        const double meanFrequency = count > 0 ? sum / count : -1;
        logTrace("most frequent note is %s%d", noteName(winner), octave);

        if (winner == 12) {
            // A silent winner clears m_lastOutput, so the next note does not inherit an old start.
            m_lastOutput = PitchEvent();
            return false;
        }

        const int size = static_cast<int>(m_window.size());
        int first = -1;
        if (size >= 4) {
            // Finds the first run of three winner frames that is followed by at least one more
            // frame; a window shorter than 4 never has one.
            for (int i = 0; i <= size - 4; ++i) {
                if (noteOf(m_window[static_cast<size_t>(i)]) == winner && noteOf(m_window[static_cast<size_t>(i + 1)]) == winner && noteOf(m_window[static_cast<size_t>(i + 2)]) == winner) {
                    first = i;
                    break;
                }
            }
        }
        int last = -1;
        // Finds the last pair of consecutive winner frames, where j >= 2 keeps the pair off the
        // very start of the window. Its time becomes the end of the note.
        for (int j = size - 1; j >= 2; --j) {
            if (noteOf(m_window[static_cast<size_t>(j)]) == winner && noteOf(m_window[static_cast<size_t>(j - 1)]) == winner) {
                last = j;
                break;
            }
        }
        // Rejected when either run is missing; m_lastOutput is then kept.
        if (first < 0 || last < 0)
            return false;

        const double endTime = m_window[static_cast<size_t>(last)].time;
        double start = m_window[static_cast<size_t>(first)].time;
        // A held note keeps its first start. A repeat the melody expects starts anew instead.
        if (m_lastOutput.note == winner && !melodyRepeatsNote(*mp_detector))
            start = m_lastOutput.time; // a held note keeps its start

        e->note = winner;
        e->octave = octave;
        e->frequency = meanFrequency;
        e->time = start;
        e->duration = endTime - start;

        std::vector<PitchEvent>& detected = mp_detector->detectedNotes();
        // Edits the detector's last note in place, stretching it as the same note keeps sounding.
        if (!detected.empty() && detected.back().note == winner)
            detected.back().duration = endTime - start;
        // Consecutive outputs of one note are merged into a single history entry.
        if (!m_history.empty() && m_history.back().note == winner) {
            m_history.back().time = start;
            m_history.back().duration = endTime - start;
        } else {
            m_history.push_back(*e);
        }

        // Frames before the run are dropped so the next decision starts from it.
        m_window.erase(m_window.begin(), m_window.begin() + first);
        m_lastOutput = *e;
        return true;
    }();
    if (!m_window.empty())
        m_window.erase(m_window.begin());
    return accepted;
}

// --- SilenceFilterHeuristic ---

SilenceFilterHeuristic::SilenceFilterHeuristic(PitchDetector* detector)
    : PitchDetectionHeuristic(detector, "SilenceFilterHeuristic")
{
}

bool SilenceFilterHeuristic::process(PitchEvent* e)
{
    // Drops events without a pitch.
    return e->note != 12;
}

// --- ClosestOctaveHeuristic ---

ClosestOctaveHeuristic::ClosestOctaveHeuristic(PitchDetector* detector)
    : PitchDetectionHeuristic(detector, "ClosestOctaveHeuristic")
{
}

bool ClosestOctaveHeuristic::process(PitchEvent* e)
{
    const PitchEvent* expected = mp_detector->expectedNote(mp_detector->attainedCount());
    if (!expected || e->note == 12 || expected->note == 12)
        return true;
    // Moves only the octave until the candidate lies within six semitones of the expected note.
    // Example: C5 (72) against B3 (59) gives d = 13, one octave down gives C4 and d = 1; d = ±6 is
    // left as it is.
    int d = noteToMidi(*e) - noteToMidi(*expected);
    while (d < -6) {
        ++e->octave;
        d += 12;
    }
    while (d > 6) {
        --e->octave;
        d -= 12;
    }
    return true;
}

// --- PitchQuantizationHeuristic ---

PitchQuantizationHeuristic::PitchQuantizationHeuristic(PitchDetector* detector, double closenessRatio)
    : PitchDetectionHeuristic(detector, "PitchQuantizationHeuristic"), m_closenessRatio(closenessRatio)
{
}

bool PitchQuantizationHeuristic::process(PitchEvent* e)
{
    const PitchEvent* expected = mp_detector->expectedNote(mp_detector->attainedCount());
    if (!expected || e->note == 12 || expected->note == 12)
        return true;
    const int step = noteToMidi(*e) - noteToMidi(*expected);
    // Only candidates exactly one semitone from the expected note are considered.
    if (std::abs(step) != 1)
        return true;
    const double fExpected = noteToFrequency(expected->note, expected->octave);
    const double fCandidate = noteToFrequency(e->note, e->octave);
    const double tolerance = std::fabs(fCandidate - fExpected) * m_closenessRatio;
    // Snaps to the expected note when the measured frequency is on the expected side, within the
    // ratio of the gap. Example: expected A4 at 440 Hz, candidate A#4 at 466.16 Hz, ratio 0.5
    // gives a tolerance of 13.08. A measured 450 Hz is below 453.08, so the note becomes A4.
    if ((step > 0 && e->frequency < fExpected + tolerance) || (step < 0 && e->frequency > fExpected - tolerance)) {
        e->note = expected->note;
        e->octave = expected->octave;
    }
    return true;
}

// --- UniqueFilterHeuristic ---

UniqueFilterHeuristic::UniqueFilterHeuristic(PitchDetector* detector, bool compareWithLastDetected, bool ignoreOctave,
                                             bool bypassWithoutExpected)
    : PitchDetectionHeuristic(detector, "UniqueFilterHeuristic"),
      m_compareWithLastDetected(compareWithLastDetected),
      m_ignoreOctave(ignoreOctave),
      m_bypassWithoutExpected(bypassWithoutExpected)
{
}

void UniqueFilterHeuristic::reset()
{
    m_lastCandidate = PitchEvent();
}

bool UniqueFilterHeuristic::process(PitchEvent* e)
{
    if (m_bypassWithoutExpected && mp_detector->expectedNotes().empty()) {
        logTrace("bypassing (1)");
        return true;
    }
    // An expected repeat must get through, so this filter steps aside.
    if (melodyRepeatsNote(*mp_detector)) {
        logTrace("bypassing (2)");
        return true;
    }
    const PitchEvent* reference = nullptr;
    if (m_compareWithLastDetected) {
        if (!mp_detector->detectedNotes().empty())
            reference = &mp_detector->detectedNotes().back();
    } else if (m_lastCandidate.note != 12) {
        reference = &m_lastCandidate;
    }
    // The reference is either the detector's last note or this filter's last passed candidate. The
    // candidate is only updated when an event passes.
    if (reference && reference->note == e->note && (m_ignoreOctave || reference->octave == e->octave))
        return false;
    m_lastCandidate = *e;
    return true;
}

// --- PitchDistanceHeuristic ---

PitchDistanceHeuristic::PitchDistanceHeuristic(PitchDetector* detector)
    : PitchDetectionHeuristic(detector, "PitchDistanceHeuristic")
{
}

void PitchDistanceHeuristic::prepare()
{
    m_allowed.clear();
    const std::vector<PitchEvent>& expected = mp_detector->expectedNotes();
    if (expected.empty()) {
        logDebug("pdh - expected note list is empty");
        return;
    }
    // m_allowed[k] is the interval into expected note k, capped at 2 semitones, and the first
    // entry is 0. Expected C4 D4 D4 gives [0, 2, 0].
    m_allowed.push_back(0);
    for (size_t k = 1; k < expected.size(); ++k)
        m_allowed.push_back(std::min(std::abs(noteToMidi(expected[k]) - noteToMidi(expected[k - 1])), 2));
}

bool PitchDistanceHeuristic::process(PitchEvent* e)
{
    const int a = mp_detector->attainedCount();
    const PitchEvent* previous = mp_detector->expectedNote(a - 1);
    if (mp_detector->expectedNotes().empty() || a == 0 || !previous)
        return true;
    const int allowed = a < static_cast<int>(m_allowed.size()) ? m_allowed[static_cast<size_t>(a)] : 0;
    // The candidate must be at least as far from the previous expected note as the melody moves,
    // with 2 semitones enough for any larger leap. An index past the list allows anything.
    return std::abs(noteToMidi(*e) - noteToMidi(*previous)) >= allowed;
}

// --- OnsetCoordinatorHeuristic ---

OnsetCoordinatorHeuristic::OnsetCoordinatorHeuristic(PitchDetector* detector, double latenessTolerance,
                                                     double earlinessWindow, bool bypassWithoutExpected)
    : PitchDetectionHeuristic(detector, "OnsetCoordinatorHeuristic"),
      m_lateness(latenessTolerance),
      m_earliness(earlinessWindow),
      m_bypassWithoutExpected(bypassWithoutExpected),
      m_distance(detector)
{
}

void OnsetCoordinatorHeuristic::prepare()
{
    m_distance.prepare();
    mp_averaging = nullptr;
    for (const auto& h : mp_detector->heuristics()) {
        // The first AveragingHeuristic in the detector's list is the one whose history is used.
        if (auto* averaging = dynamic_cast<AveragingHeuristic*>(h.get())) {
            mp_averaging = averaging;
            break;
        }
    }
}

void OnsetCoordinatorHeuristic::reset()
{
    m_lastOnsetIndex = -1;
    m_distance.reset();
}

bool OnsetCoordinatorHeuristic::process(PitchEvent* e)
{
    if (m_bypassWithoutExpected && mp_detector->expectedNotes().empty()) {
        logTrace("bypassing");
        return true;
    }
    TW_ASSERT(mp_detector->getOnsetDetectionStrategy());
    std::vector<OnsetEvent>& onsets = mp_detector->onsets();
    // Without any onset the note is rejected.
    if (onsets.empty())
        return false;

    // Onsets inside notes already output are artefacts of the held note (vibrato, breath).
    if (mp_averaging) {
        const std::vector<PitchEvent>& history = mp_averaging->history();
        // Walks the history without its newest note, and the onsets from newest back to the first
        // that already carries a pitch. It removes onsets inside a held note, except in its last
        // 0.2 s. Erasing while counting down leaves the lower indices unchanged.
        for (int h = static_cast<int>(history.size()) - 2; h >= 0; --h) {
            const PitchEvent& held = history[static_cast<size_t>(h)];
            for (int i = static_cast<int>(onsets.size()) - 1; i >= 0; --i) {
                const OnsetEvent& o = onsets[static_cast<size_t>(i)];
                if (o.pitchEvent.note != 12)
                    break;
                if (held.time <= o.time && o.time < held.time + held.duration - 0.2) {
                    logTrace("removing onset %d (%.2lf)", i, o.time);
                    onsets.erase(onsets.begin() + i);
                }
            }
        }
    }

    const int j = m_lastOnsetIndex;
    int closest = -1;
    // Takes the newest onset after the last associated one within [time - earliness, time +
    // lateness].
    for (int i = static_cast<int>(onsets.size()) - 1; i > j; --i) {
        const double t = onsets[static_cast<size_t>(i)].time;
        if (t > e->time + m_lateness || t < e->time - m_earliness)
            continue;
        closest = i;
        logTrace("closest onset is %d (%.2lf)", i, t);
        break;
    }

    const int a = mp_detector->attainedCount();
    if (closest >= 0) {
        const PitchEvent* next = mp_detector->expectedNote(a);
        const PitchEvent* previous = mp_detector->expectedNote(a - 1);
        if (j >= 0 && j < static_cast<int>(onsets.size()) && a > 0 && next && previous) {
            // Onsets must be at least a fifth of the expected gap apart. Expected notes 0.5 s
            // apart require 0.1 s.
            const double minDelta = (next->time - previous->time) / 5;
            const double elapsed = onsets[static_cast<size_t>(closest)].time - onsets[static_cast<size_t>(j)].time;
            logTrace("time since last onset = %.2lf; minDelta=%lf", elapsed, minDelta);
            if (minDelta > elapsed) {
                logTrace("not enough time elapsed since last onset; rejecting note");
                return false;
            }
        }
        m_lastOnsetIndex = closest;
        logTrace("associated onset %d (%.2lf)", closest, onsets[static_cast<size_t>(closest)].time);
        // Storing the event marks the onset as used; the cleanup loop above stops at such onsets.
        onsets[static_cast<size_t>(closest)].pitchEvent = *e;
        return true;
    }

    logTrace("no onset within range");
    // Without an onset, the first note is never accepted.
    if (a < 1)
        return false;
    const PitchEvent* next = mp_detector->expectedNote(a);
    const PitchEvent* previous = mp_detector->expectedNote(a - 1);
    const std::vector<PitchEvent>& detected = mp_detector->detectedNotes();
    if (!next || !previous || static_cast<int>(detected.size()) < a)
        return false;
    // The candidate must come more than half the expected gap after the last detected note. With
    // notes expected 1.0 s apart, that means more than 0.5 s.
    const double minTimeDelta = (next->time - previous->time) * 0.5;
    const double timeDelta = e->time - detected[static_cast<size_t>(a - 1)].time;
    if (!(timeDelta > minTimeDelta)) {
        logTrace("\tfallback rejected due to time interval");
        return false;
    }
    // Compares note indices, not MIDI keys, so B to C counts as 11.
    const int pitchDelta = std::abs(next->note - previous->note);
    if (pitchDelta <= 1) {
        logTrace("\tfallback rejected due to pitch distance");
        return false;
    }
    logTrace("\tattempting fallback (minTimeDelta=%.2lf timeDelta=%.2lf pitchDelta=%d)", minTimeDelta, timeDelta, pitchDelta);
    // Whatever passes the checks above is decided by the interval rule.
    return m_distance.process(e);
}
