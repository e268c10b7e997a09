// The worker thread of a PitchDetector.
//
// The audio thread only ever takes the queue mutex, and only to append a chunk; the worker holds
// it just long enough to take the oldest chunk, so handing over a chunk never waits for analysis.
// The analysis itself runs under a second mutex that the GUI thread takes for reset() and friends.
#pragma once

#include "pitch/PitchDetector.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A full chunk on its way to the worker, with what the audio thread noticed while filling it.
struct QueuedChunk {
    SampleChunk samples;
    double clippedPeak = 0; // largest sample above the peak amplitude, 0 when none
};

class DetectorThread {
public:
    explicit DetectorThread(PitchDetector* detector);
    ~DetectorThread(); // stops and joins

    // Audio thread: queues a full chunk and wakes the worker.
    void enqueue(QueuedChunk&& chunk);
    // Drops every chunk not yet taken by the worker; returns how many.
    size_t discardQueued();
    void waitUntilIdle();
    // Held while a chunk is analysed; take it to change detector state from another thread.
    std::mutex& analysisMutex() { return m_analysisMutex; }

private:
    void run();

    PitchDetector* mp_detector;
    std::mutex m_queueMutex;
    std::condition_variable m_dataAvailable;
    std::condition_variable m_idle;
    std::deque<QueuedChunk> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::mutex m_analysisMutex;
    std::thread m_thread;
};
