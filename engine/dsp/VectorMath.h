#pragma once
// Small loops over float buffers used by buses and effects. Real-time safe.

namespace tarvo::VectorMath {

void clear(float* data, int count);
float peakLevel(float const* data, int count);
// destination = source * gain, gain += step per sample; returns the gain after the last sample.
float copy(float* destination, float const* source, int count, float gain, float step);
// destination += source * gain, gain += step per sample; returns the gain after the last sample.
float mix(float* destination, float const* source, int count, float gain, float step);

}  // namespace tarvo::VectorMath
