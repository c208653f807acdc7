/*
 * Default no-op hooks, plus the modulation-input bookkeeping: initParams counts the inputs and
 * records which of them multiply, and resetInputs restores them after each slice.
 */
#include "engine/dsp/filters/Filter.h"

#include <algorithm>

#include "engine/dsp/modulation/ModRouting.h"

namespace tarvo {

void Filter::initAudio(Context*, int) {}

void Filter::free(FilterState*) {}

int Filter::getRequiredMemoryBufferBytes() const { return 0; }

void Filter::initParams(Param const* table, void* const* storage, bool applyDefaults) {
    modInputs_ = 0;
    multiplyMask_ = 0;
    for (int i = 0; table[i].name != nullptr; ++i) {
        if (!ModRouting::isModDestination(table[i]))
            continue;
        // Bit i of multiplyMask_ marks input i as multiplicative. Inputs past the 64th are counted
        // but never marked.
        if (ModRouting::multipliesInput(table[i]) && modInputs_ < 64)
            multiplyMask_ |= uint64_t(1) << modInputs_;
        ++modInputs_;
    }
    // The cap keeps resetInputs within FilterState::values.
    modInputs_ = std::min(modInputs_, FilterState::Values);
    Module::initParams(table, storage, applyDefaults);
}

void Filter::resetInputs(FilterState* state) const {
    for (int i = 0; i < modInputs_; ++i)
        state->values[i] = inputMultiplies(i) ? 1.0f : 0.0f;
}

}  // namespace tarvo
