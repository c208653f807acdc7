#pragma once
// Counts operator new calls made by the current thread while a scope is open.
// The replacement operators live in AllocationCounter.cpp and serve the whole
// test program.

#include <cstdint>

namespace allocation_counter {

void start();
// Allocations of this thread since start().
int64_t stop();

}  // namespace allocation_counter
