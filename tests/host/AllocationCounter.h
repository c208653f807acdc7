#pragma once
// Counts memory allocations made by the calling thread while counting is on.
// Under AddressSanitizer every malloc and operator new of the process passes
// the sanitizer's allocation hook; without it our operator new counts (plain
// malloc calls are then not seen).

#include <cstddef>

namespace tesk::host {

class AllocationCounter {
public:
    AllocationCounter();   // starts counting on this thread
    ~AllocationCounter();  // stops
    long count() const;

    // True when malloc itself is counted, not only operator new.
    static bool countsMalloc();
};

}  // namespace tesk::host
