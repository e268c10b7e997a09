// The single-producer single-consumer queue between the detector's worker and the user
// interface: order, a full queue refusing instead of waiting, wrap-around, and two threads
// handing over a long stream (also run under ThreadSanitizer).
#include "score/SpscQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Frame {
    double time = 0;
    double frequency = 0;
    unsigned long serial = 0;
};

TEST(SpscQueue, CapacityIsAPowerOfTwo)
{
    EXPECT_EQ(SpscQueue<int>(0).capacity(), 2u);
    EXPECT_EQ(SpscQueue<int>(3).capacity(), 4u);
    EXPECT_EQ(SpscQueue<int>(4096).capacity(), 4096u);
    EXPECT_EQ(SpscQueue<int>(4097).capacity(), 8192u);
}

TEST(SpscQueue, FirstInFirstOutAcrossTheWrap)
{
    SpscQueue<int> q(4);
    int next = 0, expected = 0, out = -1;
    // Many rounds of three in, two out: the indices pass the end of the ring again and again.
    for (int round = 0; round < 100; ++round) {
        while (q.size() < 3)
            ASSERT_TRUE(q.push(next++));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(q.pop(&out));
            EXPECT_EQ(out, expected++);
        }
    }
    while (q.pop(&out))
        EXPECT_EQ(out, expected++);
    EXPECT_EQ(expected, next);
    EXPECT_TRUE(q.empty());
    EXPECT_FALSE(q.pop(&out));
}

TEST(SpscQueue, AFullQueueRefusesAndKeepsWhatItHas)
{
    SpscQueue<int> q(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(q.push(i));
    EXPECT_FALSE(q.push(99));
    EXPECT_FALSE(q.push(100));
    EXPECT_EQ(q.size(), 4u);
    std::vector<int> got;
    EXPECT_EQ(q.drain([&](int v) { got.push_back(v); }), 4u);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(q.push(4)) << "room again once drained";
}

TEST(SpscQueue, DrainStopsAtItsLimit)
{
    SpscQueue<int> q(8);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(q.push(i));
    int sum = 0;
    EXPECT_EQ(q.drain([&](int v) { sum += v; }, 4), 4u);
    EXPECT_EQ(sum, 0 + 1 + 2 + 3);
    EXPECT_EQ(q.size(), 2u);
}

// A producer that never waits: it pushes a long stream of numbered frames as fast as it can and
// counts the ones a full queue refused, while the consumer drains in bursts with pauses (as the
// user interface's timer does). Every frame taken must be whole and in order, and taken plus
// refused must be everything pushed.
TEST(SpscQueue, TwoThreadsNeverWaitAndLoseNothingSilently)
{
    SpscQueue<Frame> q(256);
    constexpr unsigned long kFrames = 200000;
    std::atomic<bool> done{false};
    unsigned long refused = 0;
    std::chrono::nanoseconds longestPush{0};

    std::thread producer([&] {
        for (unsigned long i = 1; i <= kFrames; ++i) {
            Frame f;
            f.serial = i;
            f.time = i * 0.0058;
            f.frequency = 220.0 + static_cast<double>(i % 100);
            const auto before = std::chrono::steady_clock::now();
            if (!q.push(f))
                ++refused;
            longestPush = std::max(longestPush, std::chrono::steady_clock::now() - before);
        }
        done = true;
    });

    unsigned long taken = 0, last = 0;
    bool ordered = true, whole = true;
    auto take = [&](const Frame& f) {
        ordered = ordered && f.serial > last;
        whole = whole && f.time == f.serial * 0.0058 && f.frequency == 220.0 + static_cast<double>(f.serial % 100);
        last = f.serial;
        ++taken;
    };
    int bursts = 0;
    while (!done.load()) {
        q.drain(take);
        if (++bursts % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    producer.join();
    q.drain(take);

    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_EQ(taken + refused, kFrames);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(last > 0, true);
    // A push is a handful of instructions; even a descheduled one stays far below a frame's 5.8 ms.
    std::printf("taken %lu, refused %lu, longest push %lld us\n", taken, refused,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(longestPush).count()));
}

// A consumer that keeps up loses nothing: with a producer that waits for room (test only) every
// frame arrives once, in order.
TEST(SpscQueue, EveryFrameArrivesOnceWhenTheConsumerKeepsUp)
{
    SpscQueue<unsigned long> q(64);
    constexpr unsigned long kCount = 100000;
    std::thread producer([&] {
        for (unsigned long i = 0; i < kCount; ++i)
            while (!q.push(i))
                std::this_thread::yield();
    });
    unsigned long expected = 0, v = 0;
    while (expected < kCount) {
        if (q.pop(&v)) {
            ASSERT_EQ(v, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(q.empty());
}

} // namespace
