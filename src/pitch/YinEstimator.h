// Fundamental frequency of one analysis frame by the YIN method: the difference function of the
// frame against itself shifted by every lag, normalised by its running mean, and the first dip
// below an absolute threshold (or the deepest dip when none is that low).
#pragma once

#include <vector>

struct YinResult {
    double frequency = 0;    // Hz; 0 when the frame holds no usable period
    double aperiodicity = 1; // normalised difference at the chosen lag: 0 periodic .. 1 noise
};

struct YinSettings {
    double sampleRate = 11025;
    int window = 256;         // samples compared at each lag
    double minFrequency = 60; // sets the largest lag
    double maxFrequency = 1800;
    double threshold = 0.15; // first dip below this wins
    double dipMargin = 0.08; // otherwise the first dip this close to the deepest one
};

class YinEstimator {
public:
    explicit YinEstimator(const YinSettings& settings = YinSettings());
    // Samples the frame needs: the window plus the largest lag.
    int frameLength() const { return m_settings.window + m_maxLag + 1; }
    // frame must hold frameLength() samples. When the frame is the last one moved on by
    // advancedBy samples (fewer than the window), with those samples still readable before it,
    // the difference function is updated instead of computed anew.
    YinResult estimate(const double* frame, int advancedBy = 0);
    const YinSettings& settings() const { return m_settings; }
    // Forgets the last frame: the next estimate computes everything anew.
    void reset() { m_haveRaw = false; }

private:
    YinSettings m_settings;
    int m_minLag;
    int m_maxLag;
    std::vector<double> m_diff;
    std::vector<double> m_raw; // difference function before normalisation
    bool m_haveRaw = false;
    int m_updates = 0; // incremental updates since the last full computation
};
