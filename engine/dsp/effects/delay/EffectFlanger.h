#pragma once
// A stereo flanger: per channel a 70 ms line read by a moving tap whose delay
// sweeps from Delay to Delay + Depth with a smooth triangle LFO,
// s(w) = (3 - 2w) w^2 of |phase|; the right channel's LFO runs Phase (a
// fraction of half a cycle) ahead. Each block the tap gets the speed that
// lands it on the block end's target, so the sweep is free of zipper steps.
// The tap reads twice per sample (two half-steps); the inverted average,
// lightly emphasised (y += 1.33 * (x - y)), is fed back and mixed.
//
// Tail: twice the line length (0.14 s), restarted while the output exceeds
// 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation); initAudio allocates.

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectFlanger : public Effect {
public:
    enum Index { kRate = kFirstOwn, kDepth, kDelay, kFeedback, kPhase, kMix, kCount };
    static constexpr double LineSeconds = 0.07;
    static constexpr double SweepSeconds = 0.025;  // Depth and Delay at 100 %
    static constexpr float Emphasis = 1.33f;
    static constexpr float Threshold = 1e-6f;

    explicit EffectFlanger(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;

    // The target delay in samples for an LFO phase in -1..1.
    float targetDelay(float phase) const;
    float tapDistance(int channel) const { return taps_[channel].distance(); }
    int lineLength() const { return lines_[0].length; }

    double rate = 0.25;
    double depth = 0.25;
    double delay = 0.1;
    double feedback = 0.5;
    double phase = 0.0;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();

    DelayLine lines_[2];
    DelayMod taps_[2];
    float y_[2] = {};
    float lfo_ = 0.0f;
    Ramp feedbackGain_, mixGain_;
};

}  // namespace tarvo
