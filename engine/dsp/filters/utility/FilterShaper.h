#pragma once
// Per-voice wave-shaper: the input times the drive gain G = 0.1·1000^(x + m)
// (−20…40 dB, ramped across the block), clamped to ±1, is looked up on the
// 101-point Curve over −1…1 with Catmull-Rom interpolation (end points
// repeated), then a DC blocker (160/rate) removes what an asymmetric curve
// adds. The default curve is the identity, −1 + 0.02·i.
//
// Oversample (voices of at most two channels): the midpoint between the two
// previous input samples is interpolated (−1/16, 9/16, 9/16, −1/16), it and the
// later of the two samples are shaped, and the 0.208/0.682 all-pass pair
// decimates them back, halved because the pair's sum is twice the signal.
// This adds one sample of delay.
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterShaper : public Filter {
public:
    static constexpr int CurvePoints = 101;
    enum Index { kModule, kBypass, kModRoutings, kDrive, kCurve, kOversample, kCount };
    enum Input { InDrive, InputCount };

    explicit FilterShaper(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void setParameter(int index, ParamValue& value) override;

    // The curve at u in −1…1 (Catmull-Rom between the points).
    float shape(float u) const;

    int32_t bypass = 0;
    double drive = 0.3334;
    double curve[CurvePoints] = {};
    int32_t oversample = 0;

private:
    // The Catmull-Rom cubic of each of the 100 segments, c0 + t·(c1 + t·(c2 +
    // t·c3)), rebuilt whenever a curve point changes.
    void buildSegments();

    float blockerCoef_ = 160.0f / 44100.0f;
    float segments_[CurvePoints - 1][4] = {};
};

}  // namespace tarvo
