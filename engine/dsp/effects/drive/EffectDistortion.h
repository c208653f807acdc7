#pragma once
// Three distortion characters between a low cut and a high cut:
//
// - "Transistor": the high-passed input times Drive²/2 into a slope-2 clip
//   that saturates asymmetrically at +0.8 and −1.2, then the high cut;
// - "Tube": two cascaded stages of the tube curve tube(v) (below), each with
//   its value at zero (1/11) removed and followed by a tracking low cut;
// - "Curve...": the high-passed input times Drive², clamped to ±1, read
//   through the 101-point Curve (Catmull-Rom between points, ends repeated),
//   then the high cut. The default Curve is the identity.
//
// Rectify r folds the input toward |x| (x + r·(|x| − x)); in "Tube" it folds
// the output instead. Wet = Wet²·2·Mix, Dry = Dry²·(2 − 2·Mix).
//
// Tail: a quarter of a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks the values up; a Mode change clears the states there).

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class EffectDistortion : public Effect {
public:
    enum Index { kDrive = kFirstOwn, kMode, kLowCut, kHighCut, kDry, kWet, kRectify, kCurve, kMix, kCount };
    enum Mode { Transistor, Tube, Curve };
    static constexpr int CurvePoints = 101;

    explicit EffectDistortion(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setFilters();

    // 1/(−1.1 − v) + 1 above v = −0.1, 1/(0.9 − v) − 1 below: continuous with
    // slope 1 at −0.1, rising from −1 to +1, tube(0) = 1/11.
    static float tube(float v);
    // Catmull-Rom through the 101 points at position 0…100 (clamped); the
    // base index stays one below the last point, the ends repeat.
    static float curveAt(double const* points, float position);

    double drive = 0.5;
    int32_t mode = Transistor;
    double lowCut = 0.0;
    double highCut = 1.0;
    double dry = 0.0;
    double wet = 0.629960525;
    double rectify = 0.0;
    double curve[CurvePoints] = {};
    double mix = 0.5;

protected:
    void parameterChanged(int index) override;

private:
    struct State {
        float hp = 0.0f, lp = 0.0f;          // Transistor and Curve
        float b = 0.0f, d = 0.0f, f = 0.0f, j = 0.0f;  // Tube
    };

    State states_[2];
    int32_t activeMode_ = Transistor;
    Ramp drive_, wetGain_, dryGain_;
    float rectify_ = 0.0f;
    float lowCut_ = 0.0f, highCut_ = 1.0f;
};

}  // namespace tarvo
