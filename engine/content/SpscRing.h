#pragma once
// A fixed-capacity single-producer, single-consumer ring of values, sized
// once at construction: push and pop never allocate, lock or wait.
//
// Threads: exactly one thread pushes and one thread pops at a time. A role
// may move between threads when something else orders the hand-over (the
// stream server's loader mutex does for the consumer).

#include <atomic>
#include <cstddef>
#include <memory>

namespace tarvo {

template <typename T>
class SpscRing {
public:
    explicit SpscRing(size_t capacity) : size_(capacity + 1), slots_(new T[capacity + 1]()) {}
    SpscRing(SpscRing const&) = delete;
    SpscRing& operator=(SpscRing const&) = delete;

    // False when full.
    bool push(T value) noexcept {
        size_t const tail = tail_.load(std::memory_order_relaxed);
        size_t const next = tail + 1 == size_ ? 0 : tail + 1;
        if (next == head_.load(std::memory_order_acquire))
            return false;
        slots_[tail] = value;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // False when empty.
    bool pop(T& value) noexcept {
        size_t const head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head];
        head_.store(head + 1 == size_ ? 0 : head + 1, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
    size_t capacity() const { return size_ - 1; }

private:
    size_t const size_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace tarvo
