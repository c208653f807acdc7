#pragma once
// The running copy of one routing inside one voice: reads its source value,
// smooths it, optionally looks it up on the routing's curve, and adds it to
// or multiplies it into its destination accumulator every slice. A plain
// record that lives in the voice.
//
// Threads: audio thread only.

#include "engine/dsp/modulation/ModRouting.h"

namespace tarvo {

struct Mod {
    ModRouting* routing = nullptr;
    float const* source = nullptr;
    float* destination = nullptr;
    float value = 0.0f;
    bool multiplicative = false;
    bool curve = false;
    float raw = 0.0f;
    float curveOffset = 0.0f;
    float curveScale = 0.0f;
    // Values fixed at note start (Random, Random +, Vel In Zone, zone
    // parameters) live here and `source` points at them.
    float held = 0.0f;

    // `from` is where the source value is read every slice (it may point at
    // `held`); `to` the destination accumulator.
    void init(ModRouting* r, float const* from, float* to, bool multiplies, float blockTime);
    void apply();
    float applyCurve(float v) { return routing->curveAt(v, curveScale, curveOffset); }
};

}  // namespace tarvo
