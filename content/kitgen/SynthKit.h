#pragma once
// Our own drum kit, synthesized: every sound is computed from a few
// oscillators, noise and envelopes, so the kit is small, needs no recordings
// and comes out bit-identical on every build. Tests that must not depend on
// recorded content use it as their fixture.

#include <cstdint>
#include <string>
#include <vector>

#include "content/kitgen/KitSpec.h"

namespace tarvo::content {

inline constexpr int SynthSampleRate = 44100;

struct SynthSample {
    std::string name;             // name inside the container ("synth/…")
    std::vector<int16_t> frames;  // mono, 16-bit
};

// Every sample of the kit, in a fixed order.
std::vector<SynthSample> synthesizeKitSamples();

// The kit's sounds, naming the samples above.
Kit synthKit(std::string const& name, int keyswitch);

}  // namespace tarvo::content
