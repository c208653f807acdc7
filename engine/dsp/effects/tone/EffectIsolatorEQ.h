#pragma once
// A three-band kill equaliser: two 24 dB/oct all-pass splits (High Freq on the
// input, Low Freq on its low part) give a low, a mid and a high band whose
// gains run from 0 (the band removed) to 1 (the band whole).
//
// The splits' parts carry gains of 2 per split, so the band gains are x^2/4
// (low, mid) and x^2/2 (high). All three at 100 % recombine to the input up to
// the ripple of the all-pass pair: within 1.05 dB in magnitude at every
// frequency. The ripple peaks just below the upper split: +1.01 dB at
// 2.44 kHz and +0.97 dB at 2.5 kHz for the default splits at any rate (half
// that as a power ratio in dB), elsewhere it stays within 0.05 dB. A band at 0
// is at least 35 dB down one octave inside its edges.
//
// Band gains ramp per sample; the splits are recomputed in the block after a
// change of either frequency (they have no smoothing of their own). Split
// states are cleared only by initAudio. The input carries a 10^-8 offset
// against denormals.
//
// Tail: a quarter of a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (it bumps a counter the next block compares).

#include <atomic>
#include <cstdint>

#include "engine/dsp/blocks/Crossover.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectIsolatorEQ : public Effect {
public:
    enum Index { kLow = kFirstOwn, kMid, kHigh, kLowFreq, kHighFreq, kCount };

    explicit EffectIsolatorEQ(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    double low = 1.0;
    double mid = 1.0;
    double high = 1.0;
    double lowFreq = 0.33333;
    double highFreq = 0.66667;

protected:
    void parameterChanged(int) override { changes_.fetch_add(1, std::memory_order_release); }

private:
    void setSplits();

    std::atomic<uint32_t> changes_{0};
    uint32_t seen_ = 0;
    AllPassSplit lowSplit_[2], highSplit_[2];
    Ramp lowGain_, midGain_, highGain_;
};

}  // namespace tarvo
