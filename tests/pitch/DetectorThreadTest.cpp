// The hand-over between the audio thread and the detector's worker: never waits for analysis,
// keeps arrival order, and survives reset and destruction with chunks in flight.
#include "support/LogCapture.h"
#include "pitch/PitchDetector.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A strategy whose analysis blocks until the test opens the gate.
class GatedStrategy : public PitchDetectionStrategy {
public:
    // Counts the entry and wakes any waiter, then blocks until open() is called. The chunk's first
    // sample is recorded only after the gate opens, so an empty record means analysis is still
    // held up. Once open, the gate stays open for every later chunk.
    void process(const SampleChunk& chunk, PitchDetector&) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        m_firstSamples.push_back(chunk.front());
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Blocks until at least n process calls have started, including calls still waiting at the
    // gate.
    void waitUntilEntered(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered >= n; });
    }
    // Returns a copy taken under the lock, so the caller can read it while the worker keeps
    // appending.
    std::vector<double> firstSamples()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstSamples;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_entered = 0;
    std::vector<double> m_firstSamples;
};

// The gate pointer is returned through the out parameter and stays usable while the returned
// detector owns the strategy. No start() is called, yet the tests still see chunks analysed.
std::unique_ptr<PitchDetector> gatedDetector(GatedStrategy** gate, int chunkSize)
{
    auto detector = std::make_unique<PitchDetector>();
    auto strategy = std::make_unique<GatedStrategy>();
    *gate = strategy.get();
    detector->setPitchDetectionStrategy(std::move(strategy));
    detector->setChunkSize(chunkSize);
    return detector;
}

TEST(DetectorThread, HandOverNeverWaitsForAnalysis)
{
    GatedStrategy* gate = nullptr;
    auto detector = gatedDetector(&gate, 64);
    constexpr int kChunks = 200;
    std::atomic<bool> fed{false};
    // The "audio thread": chunk k carries the value k. The worker is stuck on chunk 0 the whole time.
    std::thread audio([&] {
        for (int k = 0; k < kChunks; ++k)
            for (int i = 0; i < 64; ++i)
                detector->addSample(static_cast<double>(k) / 1000.0);
        fed = true;
    });
    // The feeding thread finishes all 200 chunks while the worker is still held in chunk 0, which
    // shows that addSample queues chunks rather than waiting for analysis.
    audio.join();
    EXPECT_TRUE(fed.load());
    gate->waitUntilEntered(1);
    EXPECT_TRUE(gate->firstSamples().empty()) << "analysis is still blocked while every sample was delivered";

    gate->open();
    detector->waitUntilIdle();
    const std::vector<double> seen = gate->firstSamples();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kChunks));
    for (int k = 0; k < kChunks; ++k)
        EXPECT_DOUBLE_EQ(seen[static_cast<size_t>(k)], k / 1000.0) << "chunks are analysed in arrival order";
    // Each chunk's first sample is k/1000, so the recorded sequence shows chunks are analysed in
    // the order they arrived.
    EXPECT_EQ(detector->chunkIndex(), static_cast<unsigned>(kChunks));
}

// Estimates flow from the worker to a listener while another thread feeds samples.
class CountingListener : public PitchListener {
public:
    void newNote(PitchEvent*) override { ++notes; }
    std::atomic<int> notes{0};
};

class EveryChunkEstimates : public PitchDetectionStrategy {
public:
    void process(const SampleChunk& chunk, PitchDetector& detector) override
    {
        // Every chunk submits exactly two estimates, whichever branch is taken. With two
        // sub-chunks, 300 chunks give the 600 notes expected below.
        detector.submitPitch(chunk.front() > 0 ? 440 : 0);
        detector.submitPitch(220);
    }
};

TEST(DetectorThread, ConcurrentFeedingAndAnalysis)
{
    CountingListener listener;
    PitchDetector detector;
    detector.setPitchDetectionStrategy(std::make_unique<EveryChunkEstimates>());
    detector.setChunkSize(256);
    detector.setSubChunkCount(2);
    detector.setListener(&listener);
    detector.start();
    std::thread audio([&] {
        // The samples are shorts from 1 to 9901, giving 300 chunks of 256 while the worker
        // analyses at the same time.
        for (int i = 0; i < 256 * 300; ++i)
            detector.addSample(static_cast<short>((i % 100) * 100 + 1));
    });
    audio.join();
    detector.waitUntilIdle();
    EXPECT_EQ(listener.notes.load(), 600);
    EXPECT_EQ(detector.detectedNotes().size(), 600u);
}

TEST(DetectorThread, ResetWaitsForTheChunkInHandAndDropsTheQueue)
{
    GatedStrategy* gate = nullptr;
    auto detector = gatedDetector(&gate, 4);
    for (int i = 0; i < 4 * 5; ++i)
        detector->addSample(0.25);
    // The worker is now held in chunk 0, and chunks 1 to 4 wait in the queue.
    gate->waitUntilEntered(1);
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    std::atomic<bool> resetDone{false};
    std::thread gui([&] {
        detector->reset();
        resetDone = true;
    });
    // Polls for up to about 5 s until reset logs that it dropped the 4 queued chunks.
    for (int i = 0; i < 5000 && log.count("dropped 4 chunks of the previous capture") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(log.count("dropped 4 chunks of the previous capture"), 1);
    // While the gate is closed, reset has dropped the queue but has not returned, because it waits
    // for the chunk being analysed.
    EXPECT_FALSE(resetDone.load()) << "reset must not change state under a running analysis";
    gate->open();
    gui.join();
    detector->waitUntilIdle();
    EXPECT_EQ(gate->firstSamples().size(), 1u) << "chunks of the old capture are dropped";
    // After reset, only the chunk already being analysed was processed, and the chunk counter
    // starts again at 0.
    EXPECT_EQ(detector->chunkIndex(), 0u);

    for (int i = 0; i < 8; ++i)
        detector->addSample(0.5);
    detector->waitUntilIdle();
    // The gate stays open, so the two new chunks are analysed at once, adding to the one from
    // before.
    EXPECT_EQ(gate->firstSamples().size(), 3u);
}

TEST(DetectorThread, DestructionWithQueuedChunksEnds)
{
    GatedStrategy* gate = nullptr;
    auto detector = gatedDetector(&gate, 2);
    for (int i = 0; i < 2 * 50; ++i)
        detector->addSample(0.1);
    gate->waitUntilEntered(1);
    // The worker is held inside process(), so the detector's destruction can finish only after
    // this thread opens the gate.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gate->open();
    });
    // This destroys the detector through the unique_ptr. The test passes as long as destruction
    // returns, with 49 chunks still queued.
    detector.reset(); // joins the worker; the queued chunks are not analysed
    opener.join();
    SUCCEED();
}

} // namespace
