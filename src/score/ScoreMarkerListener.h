// Hands every marker of a playing sequence to its score, on the score's thread.
#pragma once

#include "audio/AudioSequencer.h"

class Score;

class ScoreMarkerListener : public AudioSequencerMarkerEventListener {
public:
    explicit ScoreMarkerListener(Score* score) : mp_score(score) {}
    void newMarker(int id, double position) override;

private:
    Score* mp_score;
};
