// A bounded lock-free queue for one producer thread and one consumer thread.
//
// The ring's storage is allocated once, at construction; push() and pop() never allocate, never
// take a lock and never wait. A full queue refuses the value (push() returns false) instead of
// making the producer wait: a real-time producer drops and counts, it does not block.
//
// Each index is written by one side only: the producer advances the tail, the consumer the head.
// The producer publishes a slot with a release store of the tail after writing it; the consumer
// reads the tail with acquire before reading the slot, and hands the slot back with a release
// store of the head, which the producer reads with acquire before writing the slot again.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

template <typename T>
class SpscQueue {
    static_assert(std::is_nothrow_copy_assignable<T>::value || std::is_nothrow_move_assignable<T>::value,
                  "the slots are assigned on the real-time side");

public:
    // Room for at least `capacity` values (rounded up to a power of two, at least 2).
    explicit SpscQueue(size_t capacity)
    {
        size_t size = 2;
        while (size < capacity)
            size <<= 1;
        m_mask = size - 1;
        m_slots = std::make_unique<T[]>(size);
    }
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    size_t capacity() const { return m_mask + 1; }

    // --- producer thread ---
    // False (and nothing stored) when the queue is full.
    bool push(const T& value)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_headCache == capacity()) {
            m_headCache = m_head.load(std::memory_order_acquire);
            if (tail - m_headCache == capacity())
                return false;
        }
        m_slots[tail & m_mask] = value;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // --- consumer thread ---
    // False when the queue is empty.
    bool pop(T* out)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tailCache) {
            m_tailCache = m_tail.load(std::memory_order_acquire);
            if (head == m_tailCache)
                return false;
        }
        *out = m_slots[head & m_mask];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    // Pops everything there is now into `sink(const T&)`, at most `limit` values; returns how many.
    template <typename Sink>
    size_t drain(Sink&& sink, size_t limit = static_cast<size_t>(-1))
    {
        size_t n = 0;
        T value;
        while (n < limit && pop(&value)) {
            sink(static_cast<const T&>(value));
            ++n;
        }
        return n;
    }

    // Either side: a snapshot, exact only while the other side is idle.
    size_t size() const
    {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }
    bool empty() const { return size() == 0; }

private:
    size_t m_mask = 1;
    std::unique_ptr<T[]> m_slots;
    // The two indices count without wrapping at the capacity (size_t wraps harmlessly); each on
    // its own cache line with the other side's cached copy, so the sides do not share a line.
    alignas(64) std::atomic<size_t> m_tail{0};
    size_t m_headCache = 0; // producer's last view of the head
    alignas(64) std::atomic<size_t> m_head{0};
    size_t m_tailCache = 0; // consumer's last view of the tail
};
