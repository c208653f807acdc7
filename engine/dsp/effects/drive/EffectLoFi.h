#pragma once
// Sample-rate and bit reduction. A phase counter drops by r = min(1,
// 2000·25^x·T) per sample (x the Sample Rate position: 2…50 kHz); when it
// falls below 0 it gains 1 and both channels take a new held value. Jitter
// shortens the next period by up to 0.5·Jitter² of it, at random. Below 16
// bits (or with Slew Rate under 99 %) the held value is quantised to
// L = 2^(14·Bit Depth + 1) levels, offset by half the Bit Bias, and may move
// at most (0.8·Slew + 0.2)⁴ from the previous held value. The output is
// x + (held − x)·Mix. From 50 kHz up with 16 bits and full slew it is exact
// pass-through.
//
// Random numbers come from the instrument's generator; a lone effect outside
// an instrument has none and plays without jitter.
//
// No tail: without input the effect goes idle at once.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks the values up).

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class IEffectHost;

class EffectLoFi : public Effect {
public:
    enum Index { kSampleRate = kFirstOwn, kJitter, kMix, kBitDepth, kBitBias, kSlewRate, kCount };

    explicit EffectLoFi(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setRate();

    double rate = 0.5;
    double jitter = 0.0;
    double mix = 1.0;
    double bitDepth = 1.0;
    double bitBias = 0.0;
    double slewRate = 1.0;

protected:
    void parameterChanged(int index) override;

private:
    IEffectHost* host_ = nullptr;
    float rate_ = 1.0f;
    float step_ = 1.0f;
    float phase_ = 0.0f;
    float held_[2] = {};
    Ramp mix_;
};

}  // namespace tarvo
