#pragma once
// A resonant multimode filter on channels 0 and 1. One class serves two type
// names, "EffectFilter" and "EffectVocoder": the same parameters and the same
// processing, each with its own table (so a description names its own type).
//
// Modes:
// - "LP12", "BP6", "HP12": the low, band and high outputs of the trapezoidal
//   state-variable filter (Coefficients.h); at Resonance 0 the damping is 2 and
//   each is -6 dB at the cutoff.
// - "LP24": the low output through two more one-pole low-passes with
//   a = angle - 0.204081 angle^2 (1 from an angle of 1.4 on), angle = pi f T.
// - "LP+", "HP+": half the low resp. high part of the 24 dB/oct all-pass pair
//   (Crossover.h) at the cutoff, capped at 0.49 of the rate; Resonance has no
//   effect. Their input carries a 10^-8 offset.
//
// Cutoff (20 Hz..25 kHz) and Resonance glide once per block. The filters
// share their states between the state-variable modes; a change into them
// from "LP+"/"HP+" (or after initAudio) clears the filter states, a change into
// "LP24" its one-pole states, a change from them into "LP+"/"HP+" the all-pass
// states. Every state below 10^-8 in magnitude is flushed at the end of a
// block.
//
// Tail: half a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (it raises a flag the next block reads).

#include <atomic>
#include <cstdint>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/blocks/Crossover.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/tone/Glide.h"

namespace tarvo {

class EffectFilter : public Effect {
public:
    enum Index { kMode = kFirstOwn, kCutoff, kResonance, kCount };
    enum Mode { LP12, LP24, LPPlus, BP6, HP12, HPPlus, ModeCount };
    static constexpr int NoMode = -1;
    static constexpr double AllPassLimit = 0.49;

    // `vocoder` picks the "EffectVocoder" table.
    explicit EffectFilter(Module* parent, bool vocoder = false);
    // The factory row for both type names.
    static Module* create(Module* parent, char const* typeName);

    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    int32_t mode = LP12;
    double cutoff = 0.549;
    double resonance = 0.0;

protected:
    void parameterChanged(int) override { changed_.store(true, std::memory_order_release); }

private:
    static bool isStateVariable(int m) { return m != LPPlus && m != HPPlus && m != NoMode; }
    void applyCutoff();
    void flushStates();

    std::atomic<bool> changed_{true};
    int previousMode_ = NoMode;
    Glide allPassFreq_, angle_, resonance_;
    SvfState svf_[2];
    float y1_[2] = {}, y2_[2] = {};
    AllPassSplit split_[2];
};

}  // namespace tarvo
