/*
 * Replaces every global operator new and delete with versions built on malloc, aligned_alloc and
 * free, and the whole program allocates through them. Each new adds one to a thread-local count
 * while that thread's flag is set. start resets the count and sets the flag; stop clears the flag
 * and returns the count. Only allocations made by the calling thread between the two calls are
 * counted.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local int64_t allocations = 0;

void* allocate(std::size_t size) {
    if (counting)
        ++allocations;
    // A zero-byte request asks malloc for one byte, so a distinct pointer can be returned.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counting)
        ++allocations;
    std::size_t const a = static_cast<std::size_t>(alignment);
    // aligned_alloc is given a size rounded up to a multiple of the alignment; for example, 100
    // bytes at alignment 64 becomes 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

}  // namespace

namespace allocation_counter {

void start() {
    allocations = 0;
    counting = true;
}

int64_t stop() {
    counting = false;
    return allocations;
}

}  // namespace allocation_counter

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    if (counting)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    if (counting)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
