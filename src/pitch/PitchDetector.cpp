/*
 * Runs pitch and onset analysis on a worker thread fed from the capture side. addSample gates and
 * scales each sample, collects samples into fixed-size chunks and queues each full chunk with the
 * DetectorThread. The worker takes chunks one at a time under the analysis mutex and hands each to
 * the onset strategy, then to the pitch strategy. Those strategies call back into submitOnset,
 * submitPitch and submitNote, which time-stamp results, run pitch estimates through the heuristic
 * chain, notify the listener and count notes against the expected melody. The setters for sink,
 * strategies, heuristics and expected notes take the analysis mutex, so none of these objects is
 * swapped while a chunk is being analysed.
 */
#include "pitch/PitchDetector.h"

#include "debug/Debugging.h"
#include "pitch/DetectorThread.h"

#include <algorithm>
#include <cmath>

TW_LOG_CHANNEL("pitch");

// --- DetectorThread ---

DetectorThread::DetectorThread(PitchDetector* detector) : mp_detector(detector)
{
    // The thread is started in the body, after all members are constructed, because run uses the
    // queue, mutexes and flags at once.
    m_thread = std::thread([this] { run(); });
}

DetectorThread::~DetectorThread()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Setting stop under the queue mutex keeps run from checking its predicate and then
        // missing the notification. Chunks still queued at stop are not analysed.
        m_stop = true;
    }
    m_dataAvailable.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DetectorThread::enqueue(QueuedChunk&& chunk)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(chunk));
    }
    m_dataAvailable.notify_one();
}

size_t DetectorThread::discardQueued()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const size_t n = m_queue.size();
    m_queue.clear();
    // With no chunk in hand the queue is now empty, so callers of waitUntilIdle can be released.
    if (!m_busy)
        m_idle.notify_all();
    return n;
}

void DetectorThread::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Also returns on stop, so a waiter is not left blocked when the worker shuts down.
    m_idle.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

void DetectorThread::run()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_dataAvailable.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        // busy covers the time between taking a chunk and finishing its analysis, so waitUntilIdle
        // cannot return while a chunk is in hand.
        m_busy = true;
        // The queue lock is released before the analysis mutex is taken. reset and the setters
        // hold the analysis mutex and then take the queue mutex in discardQueued, so the opposite
        // order here could deadlock. It also lets enqueue proceed during a long analysis.
        lock.unlock();
        {
            // Lock order: analysis, then queue. The queue may have been emptied by a reset
            // between the wake-up and here.
            std::lock_guard<std::mutex> analysis(m_analysisMutex);
            QueuedChunk chunk;
            bool haveChunk = false;
            {
                std::lock_guard<std::mutex> relock(m_queueMutex);
                if (!m_queue.empty() && !m_stop) {
                    chunk = std::move(m_queue.front());
                    m_queue.pop_front();
                    haveChunk = true;
                }
            }
            if (haveChunk) {
                // Logged here rather than on the audio thread, which must not wait for the logger.
                if (chunk.clippedPeak > 0)
                    mp_detector->warnClipped(chunk.clippedPeak);
                // Runs with only the analysis mutex held, so the capture side can keep enqueuing.
                mp_detector->analyseChunk(chunk.samples);
            }
        }
        lock.lock();
        m_busy = false;
        // Idle is signalled only when no work is left.
        if (m_queue.empty())
            m_idle.notify_all();
    }
    // After stop, clears busy and wakes every waiter so none stays blocked.
    m_busy = false;
    m_idle.notify_all();
}

// --- PitchDetector ---

PitchDetector::PitchDetector()
{
    // The worker must exist before reset, which takes its analysis mutex and empties its queue.
    mp_worker = std::make_unique<DetectorThread>(this);
    reset();
}

PitchDetector::~PitchDetector()
{
    logTrace("~PitchDetector");
    // Joining the worker first ensures it no longer calls analyseChunk while the members it uses
    // are being destroyed.
    mp_worker.reset();
}

void PitchDetector::setPeakAmplitude(double value)
{
    // Written as a negation so that NaN is rejected too.
    if (!(value > 0)) {
        logWarn("ignoring peak amplitude %.4lf; it must be above 0", value);
        return;
    }
    m_peakAmplitude = value;
}

void PitchDetector::setFrameSink(PitchFrameSink* sink)
{
    // Taken so the sink never changes while the worker is analysing a chunk.
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    mp_frameSink = sink;
}

void PitchDetector::setPitchDetectionStrategy(std::unique_ptr<PitchDetectionStrategy> strategy)
{
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    mp_pitchDetectionStrategy = std::move(strategy);
}

void PitchDetector::setOnsetDetectionStrategy(std::unique_ptr<OnsetDetectionStrategy> strategy)
{
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    mp_onsetDetectionStrategy = std::move(strategy);
}

PitchDetectionHeuristic* PitchDetector::addHeuristic(std::unique_ptr<PitchDetectionHeuristic> heuristic)
{
    // Null is rejected without locking. The returned pointer stays owned by the detector and lasts
    // until clearHeuristics.
    if (!heuristic)
        return nullptr;
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    m_heuristics.push_back(std::move(heuristic));
    return m_heuristics.back().get();
}

void PitchDetector::clearHeuristics()
{
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    m_heuristics.clear();
}

void PitchDetector::setChunkSize(int samples)
{
    if (samples < 1) {
        logWarn("ignoring chunk size %d", samples);
        return;
    }
    m_chunkSize = samples;
    // Any partly filled chunk is discarded.
    m_currentChunk.clear();
    m_currentChunk.reserve(static_cast<size_t>(m_chunkSize));
}

void PitchDetector::setSubChunkCount(int count)
{
    if (count < 1) {
        logWarn("ignoring sub-chunk count %d", count);
        return;
    }
    m_subChunkCount = count;
}

void PitchDetector::setExpectedNotes(std::vector<PitchEvent> notes)
{
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    m_expectedNotes = std::move(notes);
}

const PitchEvent* PitchDetector::expectedNote(int k) const
{
    // Returns null for any index outside the list, negative indices included.
    if (k < 0 || k >= static_cast<int>(m_expectedNotes.size()))
        return nullptr;
    return &m_expectedNotes[static_cast<size_t>(k)];
}

void PitchDetector::reset()
{
    logTrace("reset");
    // Drop the waiting chunks first, so the worker stops after the chunk in hand, then wait for
    // that one; nothing can be queued in between while no capture feeds samples.
    auto drop = [this] {
        const size_t dropped = mp_worker->discardQueued();
        if (dropped > 0)
            logDebug("dropped %u chunks of the previous capture", static_cast<unsigned>(dropped));
    };
    // The first drop, done before locking, keeps the worker from starting another chunk once it
    // finishes the current one.
    drop();
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    // Holding the analysis mutex, the worker cannot take a chunk, so the queue stays empty while
    // the state below is cleared.
    drop();
    m_detectedNotes.clear();
    m_onsets.clear();
    m_currentChunk.clear();
    m_currentChunk.reserve(static_cast<size_t>(m_chunkSize));
    m_clippedPeak = 0;
    m_chunkIndex = 0;
    m_subChunkIndex = 0;
    // Heuristics and strategies are reset under the same lock, so the worker sees either the old
    // state or the fully cleared one.
    for (auto& h : m_heuristics)
        h->reset();
    if (mp_pitchDetectionStrategy)
        mp_pitchDetectionStrategy->reset();
    if (mp_onsetDetectionStrategy)
        mp_onsetDetectionStrategy->reset();
    m_attainedCount = 0;
}

void PitchDetector::start()
{
    // prepare runs after the state has been cleared for the new capture.
    reset();
    std::lock_guard<std::mutex> lock(mp_worker->analysisMutex());
    for (auto& h : m_heuristics)
        h->prepare();
}

void PitchDetector::waitUntilIdle()
{
    mp_worker->waitUntilIdle();
}

void PitchDetector::addSample(double x)
{
    // NaN and minus infinity would poison every window and threshold they reach; plus infinity
    // is clipped like any sample above the peak.
    if (std::fabs(x) < m_noiseFloor || std::isnan(x) || x == -HUGE_VAL)
        x = 0;
    // Gated samples are already 0 here. clippedPeak holds the largest sample above the peak
    // amplitude within the current chunk. Example: with a peak of 0.5, samples of 0.6 and 0.7
    // leave 0.7.
    if (x > m_peakAmplitude && x > m_clippedPeak)
        m_clippedPeak = x;
    // Example: with a peak of 0.5, a sample of 0.25 becomes 0.5 and 0.6 becomes 1.2, which is
    // limited to 1.0.
    double v = x / m_peakAmplitude;
    if (v > 1.0)
        v = 1.0;
    m_currentChunk.push_back(v);
    if (static_cast<int>(m_currentChunk.size()) >= m_chunkSize) {
        QueuedChunk full;
        full.samples.reserve(static_cast<size_t>(m_chunkSize));
        // After the swap, m_currentChunk holds the empty vector reserved above, so it keeps a full
        // chunk's capacity.
        std::swap(full.samples, m_currentChunk);
        // The clipping peak travels with its chunk so the worker can warn about it, and it starts
        // again at 0 for the next chunk.
        full.clippedPeak = m_clippedPeak;
        m_clippedPeak = 0;
        mp_worker->enqueue(std::move(full));
    }
}

void PitchDetector::warnClipped(double sample)
{
    logWarn("sample %.2lf is above peak amplitude %.2lf; it will be clipped!", sample, m_peakAmplitude);
}

void PitchDetector::analyseChunk(const SampleChunk& chunk)
{
    TW_ASSERT(mp_onsetDetectionStrategy || mp_pitchDetectionStrategy);
    // Onsets are processed before pitch. The chunk index is incremented only after both, so every
    // callback sees the index of the chunk being analysed.
    if (mp_onsetDetectionStrategy)
        mp_onsetDetectionStrategy->process(chunk, *this);
    if (mp_pitchDetectionStrategy)
        mp_pitchDetectionStrategy->process(chunk, *this);
    ++m_chunkIndex;
}

void PitchDetector::submitOnset(unsigned sampleIndex)
{
    // Example: with a kSamplingRate of 44100, index 22050 gives 0.5 s.
    const double t = static_cast<double>(sampleIndex) / kSamplingRate;
    logDebug("PitchTracking - Chunk:%03u Result:%u Offset:%.2fs << ONSET >>\n", m_chunkIndex, m_subChunkIndex + 1, t);
    OnsetEvent onset;
    onset.time = t;
    // The listener gets a pointer to this local event before a copy is stored.
    if (mp_listener)
        mp_listener->newOnset(&onset);
    m_onsets.push_back(onset);
}

bool PitchDetector::logsEstimate(int note) const
{
    if (!(m_diagnosticFlags & LogRawEstimates))
        return false;
    // Note 12 is treated as silence, as in the attained count below.
    return !(m_diagnosticFlags & OmitSilentEstimates) || note != 12;
}

void PitchDetector::submitPitch(double frequency)
{
    const double chunkSeconds = static_cast<double>(m_chunkSize) / kSamplingRate;
    // Example: a chunk of 0.1 s with 4 sub-chunks, at chunk 3 and sub-chunk 2, gives 0.3 + 0.05 =
    // 0.35 s.
    const double t = chunkSeconds * m_chunkIndex + chunkSeconds / m_subChunkCount * m_subChunkIndex;
    const NoteAndOctave no = frequencyToNote(frequency);
    // Every estimate reaches the frame sink before the gate below, with confidence 1 for any
    // positive frequency and 0 otherwise.
    submitFrame(t, frequency, frequency > 0 ? 1.0 : 0.0);
    const bool logRaw = logsEstimate(no.note);
    if (logRaw)
        logDebug("PitchTracking - Chunk:%03u Result:%u Offset:%.2fs Frequency:%-10.2f Note: %s%d\n", m_chunkIndex,
                 m_subChunkIndex + 1, t, frequency, noteName(no.note), no.octave);

    // Applies only when expected notes are set; with none, every estimate goes to the heuristics.
    if (!m_expectedNotes.empty() && m_attainedCount >= static_cast<int>(m_expectedNotes.size())) {
        if (logRaw)
            logDebug("PitchTracking - Discarding because all expected notes already attained.");
        return;
    }

    PitchEvent candidate{frequency, no.note, no.octave, t, 0};
    const bool logSteps = (m_diagnosticFlags & LogHeuristicSteps) != 0;
    bool accepted = true;
    // Each heuristic may modify the candidate in place. The first one that rejects it stops the
    // chain.
    for (size_t i = 0; i < m_heuristics.size(); ++i) {
        PitchDetectionHeuristic& h = *m_heuristics[i];
        if (!h.process(&candidate)) {
            // A rejection by the first heuristic is not logged.
            if (logSteps && i > 0)
                logDebug("\t%-29s    - rejected -", h.name().c_str());
            accepted = false;
            break;
        }
        if (logSteps)
            logDebug("\t%-29s    Offset:%.2fs Frequency:%-10.2f Note: %s%d\n", h.name().c_str(), candidate.time,
                     candidate.frequency, noteName(candidate.note), candidate.octave);
    }
    if (accepted) {
        if (logSteps && (!(m_diagnosticFlags & OmitSilentEstimates) || candidate.note != 12))
            logDebug("\t%-25s =>     Offset:%.2fs Frequency:%-10.2f Note: %s%d\n", "   ** Submitted **", candidate.time,
                     candidate.frequency, noteName(candidate.note), candidate.octave);
        if (mp_listener)
            mp_listener->newNote(&candidate);
        m_detectedNotes.push_back(candidate);
        // A silence takes none of the expected notes' places: one at the start of a capture
        // (where the input's lead-in meets the room's sound) would otherwise turn the learner's
        // last note away.
        if (candidate.note != 12 && m_attainedCount < static_cast<int>(m_expectedNotes.size()))
            ++m_attainedCount;
    }
    // Wraps to 0 after the last sub-chunk.
    m_subChunkIndex = (m_subChunkIndex + 1) % static_cast<unsigned>(m_subChunkCount);
}

bool PitchDetector::submitNote(const PitchEvent& note)
{
    const bool logNotes = (m_diagnosticFlags & (LogRawEstimates | LogHeuristicSteps)) != 0;
    // Same gate as submitPitch.
    if (!m_expectedNotes.empty() && m_attainedCount >= static_cast<int>(m_expectedNotes.size())) {
        if (logNotes)
            logDebug("PitchTracking - Discarding because all expected notes already attained.");
        return false;
    }
    // The copy lets the listener get a non-const pointer without touching the caller's note.
    PitchEvent accepted = note;
    if (logNotes)
        logDebug("PitchTracking - Note: %s%d Offset:%.3fs Frequency:%-10.2f", noteName(accepted.note), accepted.octave,
                 accepted.time, accepted.frequency);
    if (mp_listener)
        mp_listener->newNote(&accepted);
    m_detectedNotes.push_back(accepted);
    // Unlike submitPitch, this counts every accepted note, silence included, up to the number of
    // expected notes.
    if (m_attainedCount < static_cast<int>(m_expectedNotes.size()))
        ++m_attainedCount;
    return true;
}
