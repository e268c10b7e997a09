// Onset detection: a peak-amplitude-difference detection function over Hann-windowed frames,
// an adaptive peak picker, and the strategy that drives both over the captured stream.
#pragma once

#include "pitch/PitchDetector.h"

#include <complex>
#include <memory>
#include <vector>

template <typename T>
class kissfft;

class OnsetDetectionFunction {
public:
    virtual ~OnsetDetectionFunction() = default;
    // Multiplies the first frame-size values by the window, when one is set.
    virtual void applyWindow(double* frame) const;
    virtual int getSamplingRate() const { return m_samplingRate; }
    virtual int getFrameSize() const { return m_frameSize; }
    virtual int getHopSize() const { return m_hopSize; }
    virtual void setSamplingRate(int rate) { m_samplingRate = rate; }
    virtual void setFrameSize(int size) { m_frameSize = size; }
    virtual void setHopSize(int size) { m_hopSize = size; }
    virtual double process_frame(int size, const double* frame)
    {
        (void)size;
        (void)frame;
        return 0;
    }

protected:
    int m_samplingRate = 44100;
    int m_frameSize = 512;
    int m_hopSize = 256;
    std::vector<double> m_window; // empty: no window
};

struct SpectralPeak {
    float amplitude = 0;
    float frequency = 0;
    float phase = 0;
    int bin = 0;
    int forward = -1;  // index of the matched peak in the next frame's list
    int backward = -1; // index of the matched peak in the previous frame's list
};

// Spectral peak finding and frame-to-frame peak tracking for one frame size.
struct PeakAnalysis {
    explicit PeakAnalysis(int frameSize);
    ~PeakAnalysis();
    PeakAnalysis(const PeakAnalysis&) = delete;
    PeakAnalysis& operator=(const PeakAnalysis&) = delete;

    int frameSize;
    int maxPeaks = 20;
    int numBins;
    double peakThreshold = 0.1;
    double binWidth;
    double matchingInterval = 200.0;
    std::vector<double> window;
    std::vector<double> fftIn;
    std::vector<std::complex<double>> fftOut;
    std::unique_ptr<kissfft<double>> fft;     // half-length plan for the real transform (even sizes)
    std::unique_ptr<kissfft<double>> fullFft; // odd sizes: a complex plan of the whole length
    std::vector<double> magnitudes;
    std::vector<SpectralPeak> previousPeaks;
    std::vector<SpectralPeak> olderPeaks;
};

class PeakODF : public OnsetDetectionFunction {
public:
    PeakODF();
    ~PeakODF() override;
    void setFrameSize(int size) override;
    double process_frame(int size, const double* frame) override;

    virtual void rebuildAnalysis();
    virtual void clearPeaks();
    virtual int getMaxPeaks() const { return mp_analysis->maxPeaks; }
    virtual void setMaxPeaks(int n) { mp_analysis->maxPeaks = n; }
    // What one peak contributes to the detection function.
    virtual double peakDistance(const SpectralPeak& peak) const
    {
        (void)peak;
        return 0;
    }

    // The peaks of a windowed frame: at most the maximum count, largest kept, in frequency order.
    std::vector<SpectralPeak> findPeaks(const double* frame);
    // Links the peaks to those of the previous frame, then makes them the previous frame.
    void trackPeaks(std::vector<SpectralPeak>& current);
    const std::vector<SpectralPeak>& previousPeaks() const { return mp_analysis->previousPeaks; }

protected:
    std::unique_ptr<PeakAnalysis> mp_analysis;
};

class PeakAmpDifferenceODF : public PeakODF {
public:
    // A new peak counts with its amplitude, a tracked one with its change in amplitude.
    double peakDistance(const SpectralPeak& peak) const override;
};

class OnsetPeakPicker {
public:
    OnsetPeakPicker();
    // True when the previous value is confirmed as an onset (a local peak above the threshold).
    bool isOnset(double value);
    double threshold() const { return m_threshold; }

private:
    static constexpr int kHistoryLength = 10;
    double m_history[kHistoryLength];
    double m_threshold;
    double m_meanWeight = 1.35;
    double m_medianWeight = 1.0;
    double m_noiseRatio;
    double m_largestPeak = 0;
};

class DefaultOnsetDetectionStrategy : public OnsetDetectionStrategy {
public:
    DefaultOnsetDetectionStrategy(int frameSize, int hopSize, int samplingRate);
    ~DefaultOnsetDetectionStrategy() override;
    void reset() override;
    void process(const SampleChunk& chunk, PitchDetector& detector) override;
    // Samples waiting for the next frame (tests).
    size_t bufferedSamples() const;

private:
    struct State;
    int m_frameSize;
    int m_hopSize;
    int m_samplingRate;
    std::unique_ptr<State> mp_state;
};
