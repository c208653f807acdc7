#pragma once
// Per-voice gain: Level³·4 times its multiplicative input (0 when the input
// is not positive), negated by Invert Phase, on every channel. The gain ramps
// across the block from the previous block's gain (the first block jumps);
// a steady gain within 0.001 of 1 costs nothing.
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterGain : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kLevel, kInvertPhase, kCount };
    enum Input { InLevel, InputCount };

    explicit FilterGain(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double level = 0.629960525;
    int32_t invertPhase = 0;
};

}  // namespace tarvo
