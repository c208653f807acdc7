#pragma once
// Positions read from a description are not clamped on the way in: a drive
// effect brings every Normalized value back into 0…1 before deriving from it,
// so an outside value of 1e30 cannot turn gains into infinities.
//
// Threads: wherever the effect's parameterChanged runs.

#include <algorithm>

#include "engine/dsp/effects/Effect.h"

namespace tarvo {

inline void keepInUnitRange(Effect& effect, int index) {
    if (double* value = effect.ownStorage(index))
        *value = std::clamp(*value, 0.0, 1.0);
}

}  // namespace tarvo
