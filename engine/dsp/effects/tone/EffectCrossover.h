#pragma once
// Splits the bus into three bands with the multiband's crossover (6, 12 or
// 24 dB/oct, corners 50 * 16^x Hz and 500 * 16^x Hz): the low band stays on
// this bus, the mid band goes to the next effect bus in the instrument's
// list and the high band to the one after it, in the same block, so they run
// through those buses' effect chains. Where such a bus does not exist the
// band goes to the instrument's default output.
//
// A destination channel that already holds signal gets the band added; an
// empty one gets it copied and is marked, so the destination's mask becomes
// the union of its own and this bus's.
//
// Tail: a quarter second, channels 0 and 1 kept active while it lasts.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks up corners and slope).

#include "engine/dsp/blocks/Crossover.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectCrossover : public Effect {
public:
    enum Index { kLowFreq = kFirstOwn, kHighFreq, kSlope, kCount };

    explicit EffectCrossover(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    double lowFreq = 0.5;
    double highFreq = 0.5;
    int32_t slope = ThreeBandCrossover::Slope12;

protected:
    void parameterChanged(int) override {}

private:
    ThreeBandCrossover split_[2];
};

}  // namespace tarvo
