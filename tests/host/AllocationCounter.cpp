/*
 * Counts heap allocations on the calling thread from an AllocationCounter's construction until its
 * destruction. Builds with AddressSanitizer or ThreadSanitizer count through the sanitizer's
 * malloc hook, installed before main. Other builds replace global operator new and delete, and
 * countsMalloc then reports false. Both flags are thread_local, so allocations made on other
 * threads never add to the count.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

void noteAllocation()
{
    if (counting)
        ++allocations;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void mallocHook(const volatile void*, size_t) { noteAllocation(); }
void freeHook(const volatile void*) {}

// Installed before main: plug-ins loaded later are counted too.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);

}  // namespace

bool tesk::host::AllocationCounter::countsMalloc() { return hooksInstalled != 0; }

#else

void* operator new(std::size_t size)
{
    noteAllocation();
    // A request for zero bytes asks malloc for one, so a successful call never returns null and no
    // bad_alloc is thrown for size 0.
    if (void* memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Every delete form frees with std::free, matching the std::malloc in operator new.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

bool tesk::host::AllocationCounter::countsMalloc() { return false; }

#endif

namespace tesk::host {

AllocationCounter::AllocationCounter()
{
    // The count is reset before counting is switched on.
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

long AllocationCounter::count() const { return allocations; }

}  // namespace tesk::host
