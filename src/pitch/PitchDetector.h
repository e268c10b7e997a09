// The detection pipeline: samples in, onsets and notes out.
//
// The audio thread feeds samples through addSample(); every full chunk is handed to the
// detector's worker thread, which runs the onset strategy, then the pitch strategy, and passes
// each pitch estimate through the heuristics chain before it reaches the listener.
#pragma once

#include "pitch/PitchEvent.h"

#include <memory>
#include <string>
#include <vector>

class PitchDetector;
class DetectorThread;

// Receives detection results on the detector's worker thread.
class PitchListener {
public:
    virtual ~PitchListener() = default;
    // The listener may change the record before it is stored.
    virtual void newOnset(OnsetEvent* onset) { (void)onset; }
    virtual void newNote(PitchEvent* note) { (void)note; }
};

using SampleChunk = std::vector<double>;

// One raw estimate of the pitch strategy, before any note is made of it: what a display that
// follows the voice draws.
struct PitchFrame {
    double time = 0;       // seconds from the start of the capture, on the notes' clock
    double frequency = 0;  // Hz; 0 or less when the frame has no pitch
    double confidence = 0; // 0 (noise) .. 1 (clearly periodic)
};

// Receives every raw estimate on the detector's worker thread; it must neither wait nor allocate.
class PitchFrameSink {
public:
    virtual ~PitchFrameSink() = default;
    virtual void newFrame(const PitchFrame& frame) = 0;
};

class PitchDetectionStrategy {
public:
    virtual ~PitchDetectionStrategy() = default;
    virtual void reset() {}
    virtual void process(const SampleChunk& chunk, PitchDetector& detector) = 0;
};

class OnsetDetectionStrategy {
public:
    virtual ~OnsetDetectionStrategy() = default;
    virtual void reset() {}
    virtual void process(const SampleChunk& chunk, PitchDetector& detector) = 0;
};

// One link of the chain that turns raw estimates into notes.
class PitchDetectionHeuristic {
public:
    PitchDetectionHeuristic(PitchDetector* detector, std::string name)
        : mp_detector(detector), m_name(std::move(name)) {}
    virtual ~PitchDetectionHeuristic() = default;
    virtual void prepare() {}
    // May rewrite the candidate; true accepts it.
    virtual bool process(PitchEvent* e) = 0;
    virtual void reset() {}
    const std::string& name() const { return m_name; }

protected:
    PitchDetector* mp_detector;
    std::string m_name;
};

class PitchDetector {
public:
    static constexpr int kSamplingRate = 44100;
    enum DiagnosticFlag { LogRawEstimates = 2,
                          OmitSilentEstimates = 4,
                          LogHeuristicSteps = 8 };

    PitchDetector();
    ~PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    // --- configuration (GUI thread, while no capture feeds samples) ---
    void setNoiseFloor(double value) { m_noiseFloor = value; }
    void setPeakAmplitude(double value);
    double noiseFloor() const { return m_noiseFloor; }
    double peakAmplitude() const { return m_peakAmplitude; }
    void setListener(PitchListener* listener) { mp_listener = listener; }
    // Where the raw estimates go besides the chain; null for nowhere. Waits for the chunk under
    // analysis, so once it returns the old sink is no longer called.
    void setFrameSink(PitchFrameSink* sink);
    PitchFrameSink* frameSink() const { return mp_frameSink; }
    void setPitchDetectionStrategy(std::unique_ptr<PitchDetectionStrategy> strategy);
    void setOnsetDetectionStrategy(std::unique_ptr<OnsetDetectionStrategy> strategy);
    PitchDetectionStrategy* getPitchDetectionStrategy() const { return mp_pitchDetectionStrategy.get(); }
    OnsetDetectionStrategy* getOnsetDetectionStrategy() const { return mp_onsetDetectionStrategy.get(); }
    // Appends to the chain; the detector owns its heuristics.
    PitchDetectionHeuristic* addHeuristic(std::unique_ptr<PitchDetectionHeuristic> heuristic);
    const std::vector<std::unique_ptr<PitchDetectionHeuristic>>& heuristics() const { return m_heuristics; }
    // Empties the chain (to rebuild the detector for another detection path).
    void clearHeuristics();
    void setChunkSize(int samples);
    int chunkSize() const { return m_chunkSize; }
    void setSubChunkCount(int count);
    int subChunkCount() const { return m_subChunkCount; }
    void setDiagnosticFlags(int flags) { m_diagnosticFlags = flags; }
    int diagnosticFlags() const { return m_diagnosticFlags; }

    void setExpectedNotes(std::vector<PitchEvent> notes);
    const std::vector<PitchEvent>& expectedNotes() const { return m_expectedNotes; }

    // Forgets the capture: recorded events, the partial chunk, counters, heuristic and strategy
    // state. Chunks still waiting for the worker belong to the old capture and are dropped; a
    // chunk under analysis is finished first.
    void reset();
    // reset(), then prepare() on every heuristic in chain order.
    void start();

    // --- audio thread ---
    // Samples below the noise floor count as 0; samples are divided by the peak amplitude and
    // limited to 1.0 above. Clipping is logged once per chunk, by the worker.
    void addSample(short sample) { addSample(static_cast<double>(sample) / 32768.0); }
    void addSample(double sample);

    // --- worker thread (called by the strategies) ---
    void submitOnset(unsigned sampleIndex);
    void submitPitch(double frequency);
    // Called by a strategy that segments notes itself: the note skips the heuristics chain and
    // goes straight to the listener, under the same limit of as many notes as expected. Returns
    // whether it was accepted.
    bool submitNote(const PitchEvent& note);
    // Called by a strategy for each raw estimate; hands it to the frame sink, if any.
    void submitFrame(double time, double frequency, double confidence)
    {
        if (mp_frameSink)
            mp_frameSink->newFrame(PitchFrame{time, frequency, confidence});
    }

    // Results and state the heuristics consult. Read them on the worker thread, or on another
    // thread after waitUntilIdle() while nothing feeds samples.
    int attainedCount() const { return m_attainedCount; }
    std::vector<PitchEvent>& detectedNotes() { return m_detectedNotes; }
    const std::vector<PitchEvent>& detectedNotes() const { return m_detectedNotes; }
    std::vector<OnsetEvent>& onsets() { return m_onsets; }
    const std::vector<OnsetEvent>& onsets() const { return m_onsets; }
    unsigned chunkIndex() const { return m_chunkIndex; }
    unsigned subChunkIndex() const { return m_subChunkIndex; }
    // The expected note at index k, or null.
    const PitchEvent* expectedNote(int k) const;

    // Blocks until every queued chunk has been analysed.
    void waitUntilIdle();

private:
    friend class DetectorThread;
    void analyseChunk(const SampleChunk& chunk);
    void warnClipped(double sample);
    bool logsEstimate(int note) const;

    double m_noiseFloor = 0.00001;
    double m_peakAmplitude = 1.0;
    PitchListener* mp_listener = nullptr;
    PitchFrameSink* mp_frameSink = nullptr;
    std::unique_ptr<OnsetDetectionStrategy> mp_onsetDetectionStrategy;
    std::unique_ptr<PitchDetectionStrategy> mp_pitchDetectionStrategy;
    std::vector<std::unique_ptr<PitchDetectionHeuristic>> m_heuristics;
    std::vector<PitchEvent> m_expectedNotes;
    int m_attainedCount = 0;
    int m_chunkSize = 44100;
    int m_subChunkCount = 1;
    SampleChunk m_currentChunk;
    double m_clippedPeak = 0; // largest clipped sample of the current chunk
    unsigned m_chunkIndex = 0;
    unsigned m_subChunkIndex = 0;
    std::vector<PitchEvent> m_detectedNotes;
    std::vector<OnsetEvent> m_onsets;
    int m_diagnosticFlags = 0;
    std::unique_ptr<DetectorThread> mp_worker;
};
