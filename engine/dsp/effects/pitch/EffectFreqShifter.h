#pragma once
// The bus version of the per-voice frequency shifter: channels 0 and 1 of the
// bus through the same Hilbert pair and quadrature oscillator
// (engine/dsp/blocks/FrequencyShifter.h), without Keytrack. Shift
// 0.05·e^(11.512925·Range) Hz, signed by Mode and Depth; "Up/Down" and
// "Down/Up" shift the right channel the other way. Feedback and Mix glide
// over 64 samples. Tail 0.25 s: the all-passes and the feedback ring out.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation).

#include "engine/dsp/blocks/FrequencyShifter.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectFreqShifter : public Effect {
public:
    enum Index { kMode = kFirstOwn, kRange, kDepth, kFeedback, kMix, kCount };
    enum Mode { Up, Down, UpDown, DownUp };

    explicit EffectFreqShifter(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    // Recomputes the oscillator's phase step from Mode, Range and Depth.
    void updateFreq();
    double phaseStep() const { return step_; }

    int32_t mode = Up;
    double range = 0.6;
    double depth = 1.0;
    double feedback = 0.0;
    double mix = 1.0;

protected:
    void parameterChanged(int) override { updateFreq(); }

private:
    double step_ = 0.0;
    QuadratureOscillator oscillator_;
    HilbertPair pair_[2];
    Glide64 mix_;
    Glide64 feedback_;
    float previous_[2] = {};
};

}  // namespace tarvo
