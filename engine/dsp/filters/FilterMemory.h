#pragma once
// A filter's per-voice memory as a plain record of floats laid over the
// FilterState values that follow the modulation inputs. The record's size is
// checked against the space left at compile time, so a filter cannot grow
// past the 46 floats a voice keeps per chain slot. Pointers (a voice's delay
// buffer, its pitch) are kept as raw bits in two floats and read back with
// memcpy.
//
// Threads: audio thread (init and render of the owning filter).

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

template <class Memory, int Inputs>
Memory& filterMemory(FilterState* state) {
    static_assert(std::is_standard_layout_v<Memory> && std::is_trivially_copyable_v<Memory>);
    static_assert(alignof(Memory) == alignof(float) && sizeof(Memory) % sizeof(float) == 0);
    static_assert(Inputs + int(sizeof(Memory) / sizeof(float)) <= FilterState::Values,
                  "the filter's memory does not fit its FilterState");
    return *reinterpret_cast<Memory*>(state->values + Inputs);
}

// A pointer stored in two floats of a memory record.
struct StoredPointer {
    float bits[2] = {};

    template <class T>
    void set(T* pointer) {
        static_assert(sizeof(pointer) <= sizeof(bits));
        std::memcpy(bits, &pointer, sizeof(pointer));
    }
    template <class T>
    T* get() const {
        T* pointer = nullptr;
        std::memcpy(&pointer, bits, sizeof(pointer));
        return pointer;
    }
};

// Clears a state for a new note: memory to 0, additive inputs 0, multiplicative 1.
inline void clearFilterState(Filter const& filter, FilterState* state) {
    state->filter = const_cast<Filter*>(&filter);
    std::fill(state->values, state->values + FilterState::Values, 0.0f);
    filter.resetInputs(state);
}

}  // namespace tarvo
