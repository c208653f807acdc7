#pragma once
// A soft saturator with emphasis around the shaper. Before the shaper the
// lows are tilted by a = e^(2·LowDrive − 2) (a trapezoidal shelf at 1 kHz) and
// the highs by 1/b, b = e^(−2·HighDrive) (a shelf at 8 kHz); after it two
// shelves at 1000·a and 8000·b Hz undo both tilts exactly, so small signals
// pass flat and only the distortion keeps the emphasis. The shaper clips 2·H to
// ±1 and then bends it by Density d: H·((1 − 2d)·H² + 2d) (d = 0.75 gives
// 1.5·H − 0.5·H³). Thresh sets the level that reaches full scale: the input is
// multiplied by 0.5·Drive/t and the output by t, so the small-signal gain at
// Drive 0 is 0.5·2·2d (1.5 at the default density) whatever Thresh is.
// Everything above High Bypass (a one-pole split) passes untouched.
//
// Tail: a quarter of a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks the values up).

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectSaturation : public Effect {
public:
    enum Index { kThresh = kFirstOwn, kDrive, kLowDrive, kHighDrive, kDensity, kHighBypass, kCount };

    explicit EffectSaturation(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setLow();
    void setHigh();
    void setHighThru();

    double thresh = 0.5;
    double drive = 0.0;
    double lowDrive = 0.5;
    double highDrive = 0.5;
    double density = 0.75;
    double highBypass = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    struct Channel {
        float split = 0.0f;  // s: the part below High Bypass
        float lowPre = 0.0f, lowPreIn = 0.0f;
        float highPre = 0.0f, highPreIn = 0.0f;
        float lowPost = 0.0f, lowPostIn = 0.0f;
        float highPost = 0.0f, highPostIn = 0.0f;
    };
    void setGains();

    Channel channels_[2];
    Ramp inputGain_, highPreAmount_, highPostGain_, outputGain_;
    float lowPreAmount_ = 0.0f, lowPostAmount_ = 0.0f;
    float lowPreCoef_ = 0.0f, lowPostCoef_ = 0.0f;
    float highPreCoef_ = 0.0f, highPostCoef_ = 0.0f;
    float density_ = 0.75f, densityTarget_ = 0.75f;
    float split_ = 0.0f, splitTarget_ = 0.0f;
};

}  // namespace tarvo
