#pragma once
// A chorus of one to four voices: one mono 70 ms line fed with L + R, read by
// up to four moving taps (DelayMod, two half-steps per sample like the
// flanger's). Each voice's delay is Delay + s * Depth, s = (3 - 2|p|) p^2 of
// its LFO phase p in -1..1; the per-block tap speed lands it on the block
// end's target (0.25..1 of real time).
//
// Voice phases, p1 the main phase:
// - "Square": the voices are shifted copies of p1 in quarter cycles:
//   p2 = p1 + 0.5, p3 = p1 + 1, p4 = p1 - 0.5, each wrapped into -1..1 (a
//   shift of 1.5 back is the same as 0.5 forward once wrapped);
// - "Sine": voice 2 follows a second phase q running at 0.63622 of p1's
//   speed, so the two never lock; voice 3 is q + 1 and voice 4 is p1 + 1.
//
// Panning of the voices (wet gain w from Wet, Mix and the voice count):
// - one voice: the tap on both sides;
// - two: voice 1 left, voice 2 right;
// - three: voice 1 left, voice 2 right, voice 3 on both sides at 1/sqrt 2;
// - four: voices 1 and 3 left, voices 2 and 4 right.
// So opposite phases of a voice pair land on opposite sides and the image
// widens without moving the centre.
//
// Tail: twice the line (0.14 s), restarted while the output exceeds 1e-6.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (single stores, no allocation); initAudio allocates.

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectChorus : public Effect {
public:
    enum Index { kRate = kFirstOwn, kDepth, kDelay, kVoices, kDry, kWet, kDamping, kModulation, kMix, kCount };
    enum Modulation { Square, Sine };
    static constexpr int MaxVoices = 4;
    static constexpr double LineSeconds = 0.07;
    static constexpr double SweepSeconds = 0.025;
    static constexpr float SecondPhaseSpeed = 0.63622f;
    static constexpr float Threshold = 1e-6f;

    explicit EffectChorus(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setHighCut();

    // The LFO phases of the four voices now (-1..1).
    void voicePhases(float* phases) const;
    // Target delay in samples for a phase.
    float targetDelay(float phase) const;
    float tapDistance(int voice) const { return taps_[voice].distance(); }
    int lineLength() const { return line_.length; }

    double rate = 0.5;
    double depth = 0.5;
    double delay = 0.5;
    int32_t voices = 2;
    double dry = 1.0;
    double wet = 0.89;
    double damping = 1.0;
    int32_t modulation = Square;
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    void setTargets();

    DelayLine line_;
    DelayMod taps_[MaxVoices];
    float phase_ = 0.0f;
    float secondPhase_ = 0.0f;
    float lowPass_[2] = {};
    float dampingCoef_ = 1.33f;
    Ramp wetGain_, dryGain_;
};

}  // namespace tarvo
