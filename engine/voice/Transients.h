#pragma once
// Finds the attacks in a sample so that zones can slice it: a spectral-flux
// onset detector over overlapping windowed frames, each onset refined to the
// sample where the energy of first differences rises most.
//
// Threads: any (the sample loader calls it off the audio thread); allocates.

#include <vector>

namespace tarvo {

// Mono sample data, frame count and sample rate. Returns the slice array
// {n, 0, start 1, ..., start n-1, frames, -1} (n slices), or an empty vector
// when no onset is found or the input is too short.
std::vector<int> findTransients(float const* data, int frames, float sampleRate);

}  // namespace tarvo
