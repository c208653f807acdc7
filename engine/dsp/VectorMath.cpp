/*
 * Gain-scaled copies, sums and peak readings over float buffers. copy and mix take a start gain
 * and a per-sample step, and return the gain reached, so a ramp can carry on into the next block.
 */
#include "engine/dsp/VectorMath.h"

#include <cmath>
#include <cstring>

namespace tarvo::VectorMath {

void clear(float* data, int count) {
    if (count > 0)
        std::memset(data, 0, sizeof(float) * size_t(count));
}

float peakLevel(float const* data, int count) {
    float peak = 0.0f;
    // A count of zero or less returns 0. fmax returns its other argument, so NaN samples never
    // become the peak.
    for (int i = 0; i < count; ++i)
        peak = std::fmax(peak, std::fabs(data[i]));
    return peak;
}

float copy(float* destination, float const* source, int count, float gain, float step) {
    if (step == 0.0f) {
        if (gain == 1.0f)
            std::memcpy(destination, source, sizeof(float) * size_t(count > 0 ? count : 0));
        else if (gain == 0.0f)
            clear(destination, count);
        else
            for (int i = 0; i < count; ++i)
                destination[i] = source[i] * gain;
        return gain;
    }
    // Example: gain 1, step -0.25 and count 4 write 1, 0.75, 0.5 and 0.25 times the source, then
    // return 0.
    for (int i = 0; i < count; ++i) {
        destination[i] = source[i] * gain;
        gain += step;
    }
    return gain;
}

float mix(float* destination, float const* source, int count, float gain, float step) {
    if (step == 0.0f) {
        if (gain == 1.0f)
            for (int i = 0; i < count; ++i)
                destination[i] += source[i];
        else if (gain != 0.0f)
            for (int i = 0; i < count; ++i)
                destination[i] += source[i] * gain;
        return gain;
    }
    for (int i = 0; i < count; ++i) {
        destination[i] += source[i] * gain;
        gain += step;
    }
    return gain;
}

}  // namespace tarvo::VectorMath
