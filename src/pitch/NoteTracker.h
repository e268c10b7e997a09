// The note tracker: a pitch strategy that finds notes by itself, without the heuristics chain.
//
// Per chunk it takes off any constant offset (DcBlocker), low-passes and decimates the signal to
// 11025 Hz, measures the level of that (and of the first difference of the whole signal) every
// 128 samples, estimates the pitch by YIN every 256 samples (5.8 ms), and hands both in time
// order to a NoteSegmenter that knows the expected melody. The last 0.8 s of the decimated
// signal are kept for the segmenter's look at a key's own partials (HarmonicSalience). Attacks
// reach the detector through submitOnset and notes through submitNote, each note once, at its
// start time.
#pragma once

#include "pitch/DcBlocker.h"
#include "pitch/HarmonicSalience.h"
#include "pitch/NoteSegmenter.h"
#include "pitch/PitchDetector.h"
#include "pitch/SpectralFlux.h"
#include "pitch/YinEstimator.h"

#include <deque>
#include <vector>

struct NoteTrackerSettings {
    YinSettings yin;
    NoteSegmenterSettings segmenter;
    int levelHop = 128;  // samples per level frame at 44100 Hz
    int levelBlocks = 8; // hops a level is measured over (longer than the lowest period)
    int pitchHop = 64;   // decimated samples per pitch frame
    int fluxFrame = 512; // decimated samples per spectral flux frame
    int fluxEvery = 2;   // pitch frames per flux frame
};

class NoteTracker : public PitchDetectionStrategy {
public:
    static constexpr int kDecimation = 4;
    static constexpr double kShortestDropout = 0.001; // seconds of exact zeros that are lost samples,
    static constexpr double kLongestDropout = 0.1;    // ... not a rest,
    static constexpr double kLoudSample = 0.005;      // ... where a sample this loud (-46 dB full scale)
    static constexpr long kCutOffSamples = 64;        // ... came at most this many samples before them

    explicit NoteTracker(const NoteTrackerSettings& settings = NoteTrackerSettings());
    void reset() override;
    void process(const SampleChunk& chunk, PitchDetector& detector) override;

    const NoteTrackerSettings& settings() const { return m_settings; }

private:
    struct Level {
        double time;
        double level;
        double difference;
    };
    void attach(PitchDetector& detector);
    void pitchFrame();
    void releaseLevels(double upTo);
    void noteDropout(double x);

    NoteTrackerSettings m_settings;
    YinEstimator m_yin;
    NoteSegmenter m_segmenter;
    SpectralFlux m_flux;
    DcBlocker m_dcBlocker{PitchDetector::kSamplingRate};
    HarmonicSalience m_salience;
    int m_framesToFlux = 0;
    std::vector<double> m_taps;    // low-pass filter before decimation
    std::vector<double> m_history; // the last taps.size() input samples, circular, stored twice over
    size_t m_historyPos = 0;
    std::vector<double> m_decimated;
    size_t m_sinceFrame = 0;
    unsigned long m_samples = 0; // input samples since reset
    unsigned long m_decimatedCount = 0;
    unsigned long m_lastFrameAt = 0; // m_decimatedCount at the last pitch frame
    double m_levelSum = 0;
    double m_differenceSum = 0;
    double m_previous = 0;
    long m_zeroRun = 0;    // samples in a row that were exactly zero
    double m_zeroFrom = 0; // ... from this time (seconds)
    bool m_cutOff = false; // ... right after loud samples
    long m_sinceLoud = 0;  // samples since the last loud one
    int m_levelCount = 0;
    std::deque<std::pair<double, double>> m_blocks; // the sums of the last level hops
    std::deque<Level> m_pendingLevels;
    bool m_fresh = true; // the expected notes are read with the first chunk
    PitchDetector* mp_detector = nullptr;
};
