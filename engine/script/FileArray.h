#pragma once
// The growable integer array behind the "Data" parameter of MIDI phrase and
// data file modules. Descriptions come from outside, so an element index far
// beyond any real phrase or table is refused instead of allocated.
//
// Threads: grown on the message thread (description reading, or a path write
// under the render lock); read on the audio thread.

#include <cstdint>
#include <memory>

#include "engine/model/Param.h"

namespace tarvo {

class FileArray {
public:
    // 16 MiB of integers: far more than any phrase or table needs.
    static constexpr int MaxElements = 1 << 22;

    // Stores `value` at `index`, growing the array (to 128 elements first,
    // then by half of its size). False when the index is refused.
    bool set(int index, int32_t value);
    // Keeps the module's value descriptor (data, count) in step.
    void bind(ParamValue* descriptor);

    int32_t const* data() const { return storage_.get(); }
    int32_t* data() { return storage_.get(); }
    int count() const { return count_; }

private:
    bool reserve(int elements);

    std::unique_ptr<int32_t[]> storage_;
    int capacity_ = 0;
    int count_ = 0;
    ParamValue* descriptor_ = nullptr;
};

}  // namespace tarvo
