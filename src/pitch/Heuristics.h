// The heuristics that turn raw pitch estimates into notes. Each one sees the candidate in chain
// order and may rewrite or reject it; see PitchDetector::submitPitch.
#pragma once

#include "pitch/PitchDetector.h"

#include <vector>

// Votes over a sliding window of estimates and reports the dominant note with its start and
// length.
class AveragingHeuristic : public PitchDetectionHeuristic {
public:
    // minVotes 0 means 40 % of the window.
    AveragingHeuristic(PitchDetector* detector, int windowSize = 16, int minVotes = 8, int expectedNoteWeight = 2);
    bool process(PitchEvent* e) override;
    void reset() override;
    // The notes output so far; a held note is one entry whose duration grows.
    const std::vector<PitchEvent>& history() const { return m_history; }

private:
    int m_windowSize;
    int m_minVotes;
    int m_expectedNoteWeight;
    std::vector<PitchEvent> m_window;
    std::vector<PitchEvent> m_history;
    PitchEvent m_lastOutput;
};

class SilenceFilterHeuristic : public PitchDetectionHeuristic {
public:
    explicit SilenceFilterHeuristic(PitchDetector* detector);
    bool process(PitchEvent* e) override;
};

// Moves the candidate into the octave of the next expected note (within a tritone).
class ClosestOctaveHeuristic : public PitchDetectionHeuristic {
public:
    explicit ClosestOctaveHeuristic(PitchDetector* detector);
    bool process(PitchEvent* e) override;
};

// Snaps a candidate one semitone off the expected note onto it when its frequency is close enough.
class PitchQuantizationHeuristic : public PitchDetectionHeuristic {
public:
    PitchQuantizationHeuristic(PitchDetector* detector, double closenessRatio = 0.8);
    bool process(PitchEvent* e) override;

private:
    double m_closenessRatio;
};

// Rejects a repeat of the note just detected, unless the melody repeats a note there.
class UniqueFilterHeuristic : public PitchDetectionHeuristic {
public:
    UniqueFilterHeuristic(PitchDetector* detector, bool compareWithLastDetected = true, bool ignoreOctave = true,
                          bool bypassWithoutExpected = true);
    bool process(PitchEvent* e) override;
    void reset() override;

private:
    bool m_compareWithLastDetected;
    bool m_ignoreOctave;
    bool m_bypassWithoutExpected;
    PitchEvent m_lastCandidate;
};

// Accepts a candidate only when it differs from the previous expected note at least as much as
// the melody steps there.
class PitchDistanceHeuristic : public PitchDetectionHeuristic {
public:
    explicit PitchDistanceHeuristic(PitchDetector* detector);
    void prepare() override;
    bool process(PitchEvent* e) override;
    const std::vector<int>& allowedDistances() const { return m_allowed; }

private:
    std::vector<int> m_allowed;
};

// Ties every note to a detected onset near its start; without one, falls back to the distance
// heuristic for clear melodic steps.
class OnsetCoordinatorHeuristic : public PitchDetectionHeuristic {
public:
    OnsetCoordinatorHeuristic(PitchDetector* detector, double latenessTolerance = 0.1, double earlinessWindow = 0.8,
                              bool bypassWithoutExpected = true);
    void prepare() override;
    bool process(PitchEvent* e) override;
    void reset() override;
    int lastAssociatedOnset() const { return m_lastOnsetIndex; }
    PitchDistanceHeuristic& distanceHeuristic() { return m_distance; }

private:
    double m_lateness;
    double m_earliness;
    bool m_bypassWithoutExpected;
    int m_lastOnsetIndex = -1;
    AveragingHeuristic* mp_averaging = nullptr;
    PitchDistanceHeuristic m_distance;
};
