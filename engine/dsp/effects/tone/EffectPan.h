#pragma once
// Stereo width, balance, swap and polarity as one 2x2 matrix:
// left out = mLL * left + mRL * right, right out = mLR * left + mRR * right.
//
// The inputs sit at positions 0.5 -/+ 0.75 * Width (exchanged by Swap
// Channels; beyond the speakers above 100 %, which gives negative
// cross-feed); Pan squeezes the positions towards one side; a position t
// sends 1 - t + 0.8284 t (1 - t) left and t + 0.8284 t (1 - t) right (-3 dB
// in the centre). All four gains are times 4 * Gain^3; Invert Phase negates
// both gains of the left input, the right input or both.
//
// The gains jump on the first block with signal and ramp afterwards. A
// channel that was silent but receives cross-feed from an active one is
// marked active, so a swap or a pan of a one-sided signal is heard. No tail:
// a silent bus makes the effect idle at once.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectPan : public Effect {
public:
    enum Index { kWidth = kFirstOwn, kPan, kSwapChannels, kInvertPhase, kGain, kCount };
    enum Invert { InvertOff, InvertBoth, InvertLeft, InvertRight };
    static constexpr float CrossFloor = 1e-6f;

    explicit EffectPan(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    // Target gains: mLL, mLR, mRL, mRR.
    void targetMatrix(float* m) const;

    double width = 0.6666667;
    double pan = 0.5;
    int32_t swapChannels = 0;
    int32_t invertPhase = InvertOff;
    double gain = 0.629960525;

protected:
    void parameterChanged(int) override {}

private:
    Ramp m_[4];  // LL, LR, RL, RR
};

}  // namespace tarvo
