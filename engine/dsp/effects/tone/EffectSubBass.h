#pragma once
// An octave-divider sub bass: the low part of the mono sum (a 24 dB/oct
// all-pass split at Max Freq) has its sign flipped at every second upward zero
// crossing, which carries its fundamental one octave down; a second split at
// the Tone frequency smooths the result, which is added to both channels.
// Mix splits dry and wet by equal power; Dry and Wet are cubed gains.
//
// Tail: half a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks up the cutoffs).

#include "engine/dsp/blocks/Crossover.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectSubBass : public Effect {
public:
    enum Index { kMaxFreq = kFirstOwn, kTone, kDry, kWet, kMix, kCount };

    explicit EffectSubBass(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setCutoff();

    double maxFreq = 0.5;
    double tone = 0.5;
    double dry = 1.0;
    double wet = 0.7937;
    double mix = 0.5;

protected:
    void parameterChanged(int) override {}

private:
    AllPassSplit input_, tone_;
    float previous_ = 0.0f;
    float sign_ = 1.0f;
    Ramp dryGain_, wetGain_;
};

}  // namespace tarvo
