// Pitch estimation with the dynamic wavelet algorithm: a fast lifting wavelet transform looks
// for a stable spacing between signal extrema over successive octave levels, and a small
// tracker smooths the estimates from window to window.
#pragma once

#include "pitch/PitchDetector.h"

class WaveletStrategy : public PitchDetectionStrategy {
public:
    WaveletStrategy() = default;
    void reset() override;
    // Cuts the chunk into the detector's sub-chunk count of windows and submits one estimate each.
    void process(const SampleChunk& chunk, PitchDetector& detector) override;

    // Raw fundamental of samples[start, start + count) in Hz, 0 when none is found. The window is
    // shortened to the largest power of two that fits.
    static double computeWaveletPitch(const std::vector<double>& samples, int start, int count);
    // Smooths one raw estimate against the tracked pitch; 0 means no pitch.
    double dynamicProcess(double rawPitch);

    double prevPitch() const { return m_prevPitch; }
    int pitchConfidence() const { return m_pitchConfidence; }
    // Test hook: puts the tracker into a known state.
    void setTracker(double prevPitch, int confidence)
    {
        m_prevPitch = prevPitch;
        m_pitchConfidence = confidence;
    }

private:
    double m_prevPitch = -1;
    int m_pitchConfidence = -1;
};
