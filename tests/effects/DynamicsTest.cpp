// The dynamics effects measured against their formulas: static curves with
// constant input (so detectors have no ripple), time constants after a level
// step, transparency settings, the envelope follower's levels and the
// multiband's reconstruction.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/dynamics/EffectBusCompressor.h"
#include "engine/dsp/effects/dynamics/EffectCompressor.h"
#include "engine/dsp/effects/dynamics/EffectEnvelopeFollower.h"
#include "engine/dsp/effects/dynamics/EffectLimiter.h"
#include "engine/dsp/effects/dynamics/EffectMultiband.h"
#include "engine/dsp/effects/dynamics/EffectTransient.h"
#include "engine/model/Context.h"
#include "engine/model/ModuleFactory.h"
#include "tests/effects/EffectRig.h"

namespace tarvo {
namespace {

double toDb(double x) { return 20.0 * std::log10(x); }
double fromDb(double db) { return std::pow(10.0, db / 20.0); }

// Writes one sample into both channels of a bus and returns it.
float fillBoth(Bus& bus, int i, float value) {
    bus.channels[0][i] = value;
    bus.channels[1][i] = value;
    return value;
}

// One effect on its own bus, fed block by block.
struct Solo {
    Solo(char const* type, float rate = 44100.0f) : bus(nullptr, 2, 64) {
        context.setSampleRate(rate);
        effect.reset(static_cast<Effect*>(ModuleFactory::create(type, nullptr, -1)));
    }
    ~Solo() { Module::destruct(effect.release()); }
    void set(int index, double value) { effect->setNumber(index, value); }
    void start() { effect->initAudio(&context); }
    // Renders n samples of constant left/right input; returns the last output of channel 0.
    float constant(float left, float right, int samples) {
        float last = 0.0f;
        while (samples > 0) {
            int const n = std::min(samples, 64);
            std::fill(bus.channels[0], bus.channels[0] + n, left);
            std::fill(bus.channels[1], bus.channels[1] + n, right);
            bus.activeMask = 3;
            effect->renderAudio(&bus, n);
            last = bus.channels[0][n - 1];
            samples -= n;
        }
        return last;
    }
    Context context;
    Bus bus;
    std::unique_ptr<Effect> effect;
};

// T + (1 - x)(in - T) dB for Ratio x; Slam adds one more step down.
TEST(BusCompressor, StaticCurve) {
    struct Case {
        double ratio;
        int slam;
        double inDb;
    };
    double const thresholdDb = -30.0;  // Threshold 0.5
    Case const cases[] = {{0.0, 0, -10.0}, {0.5, 0, -10.0}, {1.0, 0, -6.0}, {0.25, 0, -40.0}, {1.0, 1, -24.0}};
    for (Case const& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio) + " slam " + std::to_string(c.slam) + " in " + std::to_string(c.inDb));
        Solo s("EffectBusCompressor");
        s.set(EffectBusCompressor::kRatio, c.ratio);
        s.set(EffectBusCompressor::kSlam, c.slam);
        s.set(EffectBusCompressor::kOutput, 0.0);  // no makeup
        s.start();
        float const in = float(fromDb(c.inDb));
        float const out = s.constant(in, in, 44100);
        // The detector sees the input plus its 0.0001 offset.
        double const exponent = c.ratio + c.slam;
        double const detectedDb = toDb(in + 1e-8 + 0.0001);
        double const expected = detectedDb > thresholdDb ? c.inDb - exponent * (detectedDb - thresholdDb) : c.inDb;
        EXPECT_NEAR(toDb(out), expected, 0.005);
    }
}

TEST(BusCompressor, SlamTurnsSixDbAboveIntoSixDbBelow) {
    Solo s("EffectBusCompressor");
    s.set(EffectBusCompressor::kRatio, 1.0);
    s.set(EffectBusCompressor::kSlam, 1);
    s.set(EffectBusCompressor::kOutput, 0.0);
    s.start();
    float const out = s.constant(float(fromDb(-24.0)), float(fromDb(-24.0)), 44100);
    EXPECT_NEAR(toDb(out), -36.0, 0.05);  // 0.03 dB of it from the detector's offset
}

TEST(BusCompressor, ParallelMixFullPassesTheInput) {
    Solo s("EffectBusCompressor");
    s.set(EffectBusCompressor::kParallelMix, 1.0);
    s.set(EffectBusCompressor::kThreshold, 0.0);
    s.start();
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int b = 0; b < 100; ++b) {
        float in[64];
        for (int i = 0; i < 64; ++i)
            in[i] = fillBoth(s.bus, i, dist(generator));
        s.bus.activeMask = 3;
        s.effect->renderAudio(&s.bus, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(s.bus.channels[0][i], in[i], 1e-6f * std::fabs(in[i]) + 1e-9f);
    }
}

// After a level step the gain-reduction state covers 1 - 1/e of the way in
// 1/r seconds, r = e^(7.8 - 6.7 x) for attack and e^(5.5 - 6.7 x) for release.
TEST(BusCompressor, AttackAndReleaseTimeConstants) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        // Slow enough that the detector's all-pass settling after a step
        // (a few ms) does not show.
        double const attackX = 1.0, releaseX = 0.8;
        double const ra = std::exp(7.8 - 6.7 * attackX), rr = std::exp(5.5 - 6.7 * releaseX);
        Solo s("EffectBusCompressor", rate);
        s.set(EffectBusCompressor::kRatio, 1.0);  // gain = e^(-G)
        s.set(EffectBusCompressor::kOutput, 0.0);
        s.set(EffectBusCompressor::kThreshold, 0.5);  // -30 dB
        s.set(EffectBusCompressor::kAttack, attackX);
        s.set(EffectBusCompressor::kRelease, releaseX);
        s.set(EffectBusCompressor::kDetectorMode, EffectBusCompressor::Punch);
        s.start();
        double const threshold = 1.0 / std::exp(6.908 * 0.5);
        float const loud = float(threshold * 10.0);
        float const quiet = float(threshold * 0.9);
        float out = s.constant(loud, loud, int(std::lround(rate / ra)));
        double const levelLoud = std::log((loud + 1e-8 + 0.0001) / threshold);
        double g = -std::log(out / loud);
        EXPECT_NEAR(g / levelLoud, 1.0 - std::exp(-1.0), 0.01);

        out = s.constant(loud, loud, int(rate * 6.0f));  // settled
        double const settled = -std::log(out / loud);
        double const levelQuiet = std::log((quiet + 1e-8 + 0.0001) / threshold);
        out = s.constant(quiet, quiet, int(std::lround(rate / rr)));
        g = -std::log(out / quiet);
        EXPECT_NEAR((settled - g) / (settled - levelQuiet), 1.0 - std::exp(-1.0), 0.01);
    }
}

// A slow detector (Detector Att) and a fast gain: the detector's level reaches
// 1 - 1/e of a step after 1/r seconds, r = e^(7.8 - 6.7 x).
TEST(BusCompressor, DetectorTimeConstant) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        double const x = 0.9;
        double const r = std::exp(7.8 - 6.7 * x);
        Solo s("EffectBusCompressor", rate);
        s.set(EffectBusCompressor::kRatio, 1.0);
        s.set(EffectBusCompressor::kOutput, 0.0);
        s.set(EffectBusCompressor::kThreshold, 0.0);  // -60 dB
        s.set(EffectBusCompressor::kAttack, 0.0);     // gain follows the detector closely
        s.set(EffectBusCompressor::kDetectorAtt, x);
        s.start();
        float const out = s.constant(1.0f, 1.0f, int(std::lround(rate / r)));
        // gain = threshold / e  =>  e = threshold / gain
        double const e = fromDb(-60.0) / out;
        EXPECT_NEAR(e / 1.0001, 1.0 - std::exp(-1.0), 0.01);
    }
}

// T + (in - T)/(19 r^2 + 1).
TEST(Compressor, StaticCurve) {
    for (double ratio : {0.0, 0.4, 1.0}) {
        for (double inDb : {-10.0, -40.0}) {
            SCOPED_TRACE(std::to_string(ratio) + " " + std::to_string(inDb));
            Solo s("EffectCompressor");
            s.set(EffectCompressor::kRatio, ratio);
            s.start();
            float const in = float(fromDb(inDb));
            float const out = s.constant(in, in, 3 * 44100);
            double const expected = inDb > -30.0 ? -30.0 + (inDb + 30.0) / (19.0 * ratio * ratio + 1.0) : inDb;
            EXPECT_NEAR(toDb(out), expected, 0.05);
        }
    }
}

TEST(Compressor, EnvelopeTimeConstant) {
    for (float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        double const x = 0.7;
        double const r = std::exp(7.8 - 6.7 * x);
        Solo s("EffectCompressor", rate);
        s.set(EffectCompressor::kRatio, 1.0);  // exponent 1/20 - 1
        s.set(EffectCompressor::kThreshold, 0.0);
        s.set(EffectCompressor::kAttack, x);
        s.start();
        float const out = s.constant(1.0f, 1.0f, int(std::lround(rate / r)));
        // gain = e^exponent with e relative to the threshold (1000 at 0 dB in)
        double const exponent = 1.0 / 20.0 - 1.0;
        double const e = std::pow(double(out), 1.0 / exponent) / 1000.0;
        EXPECT_NEAR(e, 1.0 - std::exp(-1.0), 0.01);
    }
}

TEST(Limiter, SoftAndHardCeilings) {
    struct Case {
        int mode;
        float in;
        float expected;
    };
    Case const cases[] = {
        {EffectLimiter::Soft, 0.9f, 0.5f},
        {EffectLimiter::Soft, 2.0f, 0.5f},
        {EffectLimiter::Hard, 0.9f, 2.0f / 3.0f},
        {EffectLimiter::Hard, 3.0f, 2.0f / 3.0f},
        {EffectLimiter::Hard, 0.5f, 0.5f},   // under the knee: unchanged
        {EffectLimiter::Hard, -0.3f, -0.3f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.in));
        Solo s("EffectLimiter");
        s.set(EffectLimiter::kMode, c.mode);
        s.start();
        float const out = s.constant(c.in, c.in, 44100);
        EXPECT_NEAR(out, c.expected, 2e-4f);
    }
}

TEST(Limiter, HardClipsWhatTheEnvelopeMisses) {
    Solo s("EffectLimiter");
    s.set(EffectLimiter::kMode, EffectLimiter::Hard);
    s.start();
    s.constant(0.1f, 0.1f, 4410);
    // A sudden jump: the block peak lifts the envelope, the clipper holds +-1.
    float const out = s.constant(100.0f, 100.0f, 1);
    EXPECT_LE(std::fabs(out), 1.0f);
}

TEST(Transient, NeutralAttackIsTransparent) {
    Solo s("EffectTransient");
    s.set(EffectTransient::kHold, 0.8);
    s.start();
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int b = 0; b < 200; ++b) {
        float in[64];
        bool const burst = b % 20 < 3;
        for (int i = 0; i < 64; ++i)
            in[i] = fillBoth(s.bus, i, burst ? dist(generator) : 0.01f * dist(generator));
        s.bus.activeMask = 3;
        s.effect->renderAudio(&s.bus, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(s.bus.channels[0][i], in[i]);
    }
}

TEST(Transient, AttackBoostsOnsets) {
    Solo s("EffectTransient");
    s.set(EffectTransient::kAttack, 1.0);
    s.start();
    s.constant(0.0f, 0.0f, 4410);
    float const onset = s.constant(0.5f, 0.5f, 64);
    EXPECT_GT(onset, 0.5f);
    EXPECT_LT(onset, 0.5f * float(fromDb(15.1)));
}

// Levels of the envelope follower with constant input and instant attack:
// Lin p/theta, Log 1 + ln p / -ln theta, Gate p > theta; theta = Thresh^3.
TEST(EnvelopeFollower, Levels) {
    struct Case {
        int mode;
        double thresh;
        float level;
    };
    Case const cases[] = {
        {EffectEnvelopeFollower::Lin, 0.5, 0.05f},
        {EffectEnvelopeFollower::Lin, 0.5, 0.5f},   // above theta: 1
        {EffectEnvelopeFollower::Log, 0.5, 0.05f},
        {EffectEnvelopeFollower::Log, 0.5, 0.01f},  // below theta: floor
        {EffectEnvelopeFollower::Gate, 0.5, 0.2f},
        {EffectEnvelopeFollower::Gate, 0.5, 0.1f},
        {EffectEnvelopeFollower::Log, 1.0, 0.5f},   // theta would be above 1
        {EffectEnvelopeFollower::Log, 0.99999, 0.99f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.thresh) + " " + std::to_string(c.level));
        Solo s("EffectEnvelopeFollower");
        s.set(EffectEnvelopeFollower::kMode, c.mode);
        s.set(EffectEnvelopeFollower::kThresh, c.thresh);
        s.set(EffectEnvelopeFollower::kAttack, 0.0);
        s.start();
        s.constant(c.level, c.level, 64);
        double theta = c.thresh * c.thresh * c.thresh + 1e-6;
        double const p = c.level + 1e-8;
        double expected = 0.0;
        switch (c.mode) {
        case EffectEnvelopeFollower::Lin: expected = p / theta; break;
        case EffectEnvelopeFollower::Log:
            theta = std::min(theta, EffectEnvelopeFollower::LogThresholdCeiling);
            expected = std::max(1.0 + std::log(p) / -std::log(theta), 1e-8);
            break;
        default: expected = p > theta ? 1.0 : 0.0; break;
        }
        float const o = static_cast<EffectEnvelopeFollower*>(s.effect.get())->output();
        ASSERT_TRUE(std::isfinite(o));
        EXPECT_NEAR(o, std::min(expected, 1.0), 1e-5);
    }
}

TEST(EnvelopeFollower, OutputCCWritesThatControllerOnly) {
    for (int cc : {0, 21}) {
        SCOPED_TRACE(cc);
        EffectRig rig(instrumentWith("{ 'Module':'EffectBus', 'Effects':[ { 'Module':'EffectEnvelopeFollower', "
                                     "'Attack':0, 'Thresh':1, 'Output CC':" + std::to_string(cc) + " } ] }"));
        std::vector<int> before;
        for (int n = 0; n < 128; ++n)
            before.push_back(rig.instrument->controllerValue(n));
        EffectRig::feedConstant(rig.bus(0)->input(), 0.5f, 64);
        rig.render();
        float const o = rig.bus(0)->envelopeFollower;
        EXPECT_NEAR(o, 0.5f, 1e-4f);  // Lin, theta 1
        for (int n = 0; n < 128; ++n) {
            int const expected = n == cc && cc > 0 ? int(o * 127.999f) : before[size_t(n)];
            EXPECT_EQ(rig.instrument->controllerValue(n), expected) << n;
        }
        if (cc > 0) {
            EXPECT_FLOAT_EQ(rig.instrument->normalizedController(cc), o);
        }
    }
}

// All drives and outs at 0 dB, 6 dB/oct, peaks under the ceiling: the input
// comes back to float rounding (plus the 1e-8 offset).
TEST(Multiband, NeutralSettingsReconstructTheInput) {
    for (float rate : {44100.0f, 96000.0f}) {
        Solo s("EffectMultiband", rate);
        for (int b = 0; b < 3; ++b) {
            s.set(EffectMultiband::kLowDrive + b, 0.0);
            s.set(EffectMultiband::kLowOut + b, 1.0);
        }
        s.start();
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> dist(-0.2f, 0.2f);
        for (int block = 0; block < 200; ++block) {
            float in[64];
            for (int i = 0; i < 64; ++i)
                in[i] = fillBoth(s.bus, i, dist(generator));
            s.bus.activeMask = 3;
            s.effect->renderAudio(&s.bus, 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR(s.bus.channels[0][i], in[i], 2e-6f);
        }
    }
}

TEST(Multiband, LoudBandsAreHeldUnderTheCeiling) {
    Solo s("EffectMultiband");
    for (int b = 0; b < 3; ++b)
        s.set(EffectMultiband::kLowOut + b, 1.0);
    s.set(EffectMultiband::kLowDrive, 1.0);  // +24 dB on the low band
    s.start();
    float peak = 0.0f;
    for (int block = 0; block < 2000; ++block) {
        for (int i = 0; i < 64; ++i) {
            float const x = 0.5f * float(std::sin(2.0 * 3.141592653589793 * 60.0 * (block * 64 + i) / 44100.0));
            s.bus.channels[0][i] = s.bus.channels[1][i] = x;
        }
        s.bus.activeMask = 3;
        s.effect->renderAudio(&s.bus, 64);
        if (block > 1000)
            for (int i = 0; i < 64; ++i)
                peak = std::max(peak, std::fabs(s.bus.channels[0][i]));
    }
    // Unheld, the driven low band alone would peak near 8.
    auto* multiband = static_cast<EffectMultiband*>(s.effect.get());
    EXPECT_LT(multiband->bandGain(0), 0.25f);
    EXPECT_LT(peak, 1.5f);
    EXPECT_GT(peak, 0.5f);
}

}  // namespace
}  // namespace tarvo
