// The distortion's three characters against their formulas: the transistor
// clip's asymmetric ceilings, Mix 0.5 with Dry off giving the wet signal
// only, the tube curve's join at −0.1 and its removed value at zero, and the
// user curve read by Catmull-Rom without stepping past its last point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/dsp/effects/drive/EffectDistortion.h"
#include "tests/drive/DriveSignals.h"

namespace tarvo {
namespace {

using namespace drive_test;

struct Peaks {
    float low = 0.0f, high = 0.0f;
};

Peaks peaks(std::vector<float> const& x, size_t from) {
    Peaks p;
    for (size_t i = from; i < x.size(); ++i) {
        p.low = std::min(p.low, x[i]);
        p.high = std::max(p.high, x[i]);
    }
    return p;
}

// Wet at 0 dB, Mix 0.5 (wet gain 1), Dry off, High Cut fully open.
std::unique_ptr<SoloEffect> wetOnly(int mode, double driveValue, double rate = 44100.0) {
    auto solo = std::make_unique<SoloEffect>("EffectDistortion", float(rate));
    SoloEffect& s = *solo;
    s.set(EffectDistortion::kMode, mode);
    s.set(EffectDistortion::kDrive, driveValue);
    s.set(EffectDistortion::kWet, 1.0);
    s.set(EffectDistortion::kDry, 0.0);
    s.set(EffectDistortion::kMix, 0.5);
    s.set(EffectDistortion::kHighCut, 1.0);
    s.set(EffectDistortion::kLowCut, 0.0);
    s.start();
    return solo;
}

TEST(Distortion, TransistorClipsAtPlus08AndMinus12) {
    for (double rate : {44100.0, 48000.0}) {
        auto const solo = wetOnly(EffectDistortion::Transistor, 1.0, rate);
        SoloEffect& s = *solo;
        std::vector<float> left = sine(500, 2.0, rate, size_t(rate / 4)), right = left;
        s.run(left, right);
        Peaks const p = peaks(left, left.size() / 2);
        EXPECT_NEAR(p.high, 0.8f, 1e-3f) << rate;
        EXPECT_NEAR(p.low, -1.2f, 1e-3f) << rate;
    }
}

TEST(Distortion, MixHalfWithDryOffGivesTheWetSignalOnly) {
    // Drive 0 dB: in the clip's linear part the transistor gives 2·x/2 = x,
    // and the identity curve gives x; with Dry at 0 dB the dry adds another x.
    for (int mode : {int(EffectDistortion::Transistor), int(EffectDistortion::Curve)}) {
        for (double dryValue : {0.0, 1.0}) {
            auto const solo = wetOnly(mode, 0.0);
            SoloEffect& s = *solo;
            s.set(EffectDistortion::kDry, dryValue);
            std::vector<float> const in = sine(1000, 0.3, 44100, 8820);
            std::vector<float> left = in, right = in;
            s.run(left, right);
            double const expected = dryValue == 0.0 ? 1.0 : 2.0;
            for (size_t i = 4410; i < in.size(); ++i)
                ASSERT_NEAR(left[i], expected * in[i], 0.01) << "mode " << mode << ", dry " << dryValue << ", " << i;
        }
    }
}

TEST(Distortion, TubeCurveJoinsAtMinusPointOneAndStartsAtOneEleventh) {
    float const e = 1e-4f;
    EXPECT_NEAR(EffectDistortion::tube(-0.1f + e), EffectDistortion::tube(-0.1f - e), 2.5f * e);
    EXPECT_NEAR(EffectDistortion::tube(-0.1f), 0.0f, 1e-6f);
    EXPECT_NEAR(EffectDistortion::tube(0.0f) - 0.09090909f, 0.0f, 1e-7f);
    float previous = EffectDistortion::tube(-50.0f);
    EXPECT_GT(previous, -1.0f);
    for (float v = -50.0f; v <= 50.0f; v += 0.01f) {
        float const t = EffectDistortion::tube(v);
        ASSERT_GE(t, previous) << v;
        ASSERT_LT(t, 1.0f) << v;
        previous = t;
    }
    // The tube mode at silence leaves nothing behind once its value at zero is gone.
    auto const solo = wetOnly(EffectDistortion::Tube, 0.5);
    SoloEffect& s = *solo;
    std::vector<float> left(4410, 0.0f), right = left;
    s.run(left, right);
    EXPECT_LT(std::fabs(left.back()), 1e-5f);
}

TEST(Distortion, CurveLookupHitsItsPointsAndStopsAtTheLastOne) {
    double points[EffectDistortion::CurvePoints];
    for (int k = 0; k < EffectDistortion::CurvePoints; ++k)
        points[k] = std::sin(k * 0.11);
    struct Case {
        float position, expected;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (Case c : {Case{0.0f, float(points[0])}, Case{37.0f, float(points[37])}, Case{99.0f, float(points[99])},
                   Case{100.0f, float(points[100])}, Case{1e9f, float(points[100])}, Case{-5.0f, float(points[0])},
                   Case{nan, float(points[0])}})
        EXPECT_NEAR(EffectDistortion::curveAt(points, c.position), c.expected, 1e-6f) << c.position;
    // Between points it stays between its neighbours' range on a smooth curve.
    float const mid = EffectDistortion::curveAt(points, 37.5f);
    EXPECT_NEAR(mid, std::sin(37.5 * 0.11), 2e-4);

    // Driven far past ±1 the identity curve's ends are the ceilings.
    auto const solo = wetOnly(EffectDistortion::Curve, 1.0);
    SoloEffect& s = *solo;
    std::vector<float> left = sine(500, 2.0, 44100, 11025), right = left;
    s.run(left, right);
    Peaks const p = peaks(left, 5000);
    EXPECT_NEAR(p.high, 1.0f, 1e-3f);
    EXPECT_NEAR(p.low, -1.0f, 1e-3f);
}

}  // namespace
}  // namespace tarvo
