#pragma once
// Per-voice peak limiter: an envelope follows the largest magnitude over the
// channels (plus 10⁻⁸) with attack rate e^(7.8 − 6.7·a) and release rate
// e^(5.5 − 6.7·r) per second (a, r: Attack and Release plus inputs); while it
// is above 1 every channel is divided by it.
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterLimiter : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kAttack, kRelease, kCount };
    enum Input { InAttack, InRelease, InputCount };

    explicit FilterLimiter(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double attack = 0.5;
    double release = 0.5;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
