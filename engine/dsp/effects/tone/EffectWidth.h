#pragma once
// Widens by delaying the right channel: int(Delay^2 * 0.1 s) samples later and
// trimmed by e^((Trim - 0.5) * 1.38629) (x0.5 to x2); the left channel passes
// untouched. The delay is read every block without smoothing.
//
// Tail: 0.11 s, the line's length.
//
// Threads: renderAudio on the audio thread; initAudio allocates (only when
// the line's size changes).

#include "engine/dsp/blocks/DelayLine.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectWidth : public Effect {
public:
    enum Index { kDelay = kFirstOwn, kTrim, kCount };
    static constexpr double LineSeconds = 0.11;

    explicit EffectWidth(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    // Delay of the right channel in samples.
    int delaySamples() const;

    double delay = 0.5;
    double trim = 0.5;

protected:
    void parameterChanged(int) override {}

private:
    DelayLine line_;
};

}  // namespace tarvo
