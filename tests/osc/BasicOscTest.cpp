// Analog, super-saw, sine and FM generators alone in the chain: pitch, band
// limiting, the pulse floor, "Free" phases, unison at Detune 0, FM sidebands
// and the feedback ramp, ring modulation, and renders that allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>

#include "engine/dsp/filters/osc/FilterAnalogOsc.h"
#include "engine/dsp/filters/osc/FilterFMOsc.h"
#include "engine/dsp/filters/osc/FilterSineOsc.h"
#include "engine/dsp/filters/osc/FilterSuperOsc.h"
#include "tests/osc/OscMeasure.h"
#include "tests/support/AllocationCounter.h"

namespace {

using namespace osc_test;
using tarvo::FilterAnalogOsc;
using tarvo::FilterFMOsc;
using tarvo::FilterSineOsc;
using tarvo::FilterSuperOsc;

constexpr double Rate = 48000.0;

// Key 69 at the default Tune: 440 Hz, read from a 2 s render by a fine
// spectral peak search.
TEST(OscPitch, Key69PlaysA440WithinATenthOfACent) {
    struct Case {
        char const* type;
        double rate;
    };
    for (Case c : {Case{"FilterAnalogOsc", 48000.0}, Case{"FilterAnalogOsc", 44100.0}, Case{"FilterFMOsc", 48000.0},
                   Case{"FilterSineOsc", 48000.0}, Case{"FilterSineOsc", 96000.0}, Case{"FilterSuperOsc", 44100.0}}) {
        FilterRig rig(c.type, float(c.rate));
        rig.voice.key = 69;
        rig.voice.pitch = 0.75f;
        if (std::string(c.type) == "FilterSuperOsc")
            rig.set(FilterSuperOsc::kOscillators, 1);
        if (std::string(c.type) == "FilterAnalogOsc")
            rig.set(FilterAnalogOsc::kPhaseMode, FilterAnalogOsc::PhaseReset);
        rig.start();
        std::vector<float> const x = renderAlone(rig, size_t(2.0 * c.rate));
        double const hz = peakHz(x, size_t(0.1 * c.rate), c.rate, 440.0);
        EXPECT_NEAR(cents(hz, 440.0), 0.0, 0.1) << c.type << " at " << c.rate << ": " << hz << " Hz";
    }
}

// However high the pitch goes, AnalogOsc steps at most 0.6 cycles per sample
// (its fundamental then folds to 0.4 of the rate) and SineOsc at most 0.5.
TEST(OscPitch, IncrementsAreCapped) {
    FilterRig analog("FilterAnalogOsc", float(Rate));
    analog.voice.pitch = 12.0f;
    analog.set(FilterAnalogOsc::kTune, 1.0);
    analog.set(FilterAnalogOsc::kPhaseMode, FilterAnalogOsc::PhaseReset);
    analog.start();
    std::vector<float> const x = renderAlone(analog, 1 << 15);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(peakHz(x, 4096, Rate, 0.4 * Rate, 20.0), 0.4 * Rate, 1.0);

    FilterRig sine("FilterSineOsc", float(Rate));
    sine.set(FilterSineOsc::kTune, 1.0);
    sine.start();
    auto* s = static_cast<FilterSineOsc*>(sine.filter.get());
    EXPECT_FLOAT_EQ(s->targetIncrement(12.0f, 1.0f), 0.5f);
    EXPECT_LT(s->targetIncrement(0.0f, 0.0f), 0.5f);
}

// The strongest non-harmonic component below 16 kHz relative to the
// fundamental, 48 kHz, beside a naive saw. Bounds hold the measured figures
// (with 2 dB of slack) so that a change that worsens band limiting shows.
// The frequencies sit a few hertz off 1, 2.5 and 5 kHz: 48000/1000 is a whole
// period, which would fold every alias exactly onto a harmonic and hide it.
TEST(OscAliasing, SawsStayFarBelowANaiveSaw) {
    struct Case {
        char const* type;
        double hz;
        double boundDb;  // measured figure + 2 dB
    };
    Case const cases[] = {
        {"FilterAnalogOsc", 1003.0, -45.5}, {"FilterAnalogOsc", 2507.0, -39.8},
        {"FilterAnalogOsc", 5011.0, -40.3}, {"FilterSuperOsc", 1003.0, -43.2},
        {"FilterSuperOsc", 2507.0, -36.8},  {"FilterSuperOsc", 5011.0, -33.9},
    };
    for (Case const& c : cases) {
        FilterRig rig(c.type, float(Rate));
        rig.voice.pitch = float(pitchFor(c.hz));
        if (std::string(c.type) == "FilterSuperOsc") {
            rig.set(FilterSuperOsc::kOscillators, 1);
            rig.set(FilterSuperOsc::kMix, 1.0);
        }
        rig.start();
        double const ours = worstAliasDb(renderAlone(rig, 1 << 17), c.hz, Rate);
        double const naive = worstAliasDb(naiveSaw(c.hz, Rate, 1 << 17), c.hz, Rate);
        std::printf("[figure] %s %.0f Hz: worst alias %.1f dB (naive saw %.1f dB)\n", c.type, c.hz, ours, naive);
        EXPECT_LT(ours, c.boundDb) << c.type << " " << c.hz;
        EXPECT_LT(ours, naive - 12.0) << c.type << " " << c.hz;
    }
}

// Pulse Width 0 is lifted to Min Width. A pulse of duty d has harmonics
// |sin(π·n·d)|/n, so harmonic 25 of 100 Hz against the fundamental reads the
// duty sharply (0.90 at 1 %, 0.85 at 1.25 %, 0.97 at 0.5 %).
TEST(AnalogOsc, PulseWidthFloorIsMinWidth) {
    for (double minWidth : {1.0, 5.0}) {
        FilterRig rig("FilterAnalogOsc", float(Rate));
        rig.voice.pitch = float(pitchFor(100.0));
        rig.set(FilterAnalogOsc::kSaw, 0.0);
        rig.set(FilterAnalogOsc::kPulse, 1.0);
        rig.set(FilterAnalogOsc::kPulseWidth, 0.0);
        rig.set(FilterAnalogOsc::kMinWidth, minWidth);
        rig.start();
        std::vector<float> const x = renderAlone(rig, size_t(Rate));
        double const d = minWidth / 100.0;
        double const expected = std::fabs(std::sin(std::numbers::pi * 25.0 * d)) / (25.0 * std::sin(std::numbers::pi * d));
        double const h1 = amplitudeAt(x, 4800, x.size() - 4800, 100.0, Rate);
        double const h25 = amplitudeAt(x, 4800, x.size() - 4800, 2500.0, Rate);
        EXPECT_NEAR(h25 / h1 / expected, 1.0, 0.04) << "Min Width " << minWidth;
    }
}

// "Free": the next voice starts where the last one ended, advanced by the
// samples elapsed since; a voice started at the same moment after it gets a
// phase of its own.
TEST(AnalogOsc, FreePhaseContinuesTheLastVoice) {
    FilterRig rig("FilterAnalogOsc", float(Rate));
    rig.set(FilterAnalogOsc::kPhaseMode, FilterAnalogOsc::PhaseFree);
    rig.start();
    renderAlone(rig, 1000);
    tarvo::AnalogOscState const ended = *FilterAnalogOsc::oscState(&rig.state);
    rig.filter->free(&rig.state);
    rig.started = false;
    int64_t const elapsed = 12345;
    rig.context.sampleCounter += elapsed;

    rig.start();
    renderAlone(rig, 1);
    double const b = 32.703197 / Rate * 8.0;
    double total = std::fmod(ended.phase + (ended.subSign > 0 ? 1.0 : 0.0) + b * double(elapsed), 2.0);
    double const expectedSign = total >= 1.0 ? 1.0 : -1.0;
    double expected = total - std::floor(total) + b;  // one sample rendered
    expected -= std::floor(expected);
    tarvo::AnalogOscState const& next = *FilterAnalogOsc::oscState(&rig.state);
    EXPECT_NEAR(next.phase, expected, 1e-4);
    EXPECT_EQ(next.subSign, expectedSign);

    tarvo::FilterState other{};
    rig.filter->init(&other, &rig.voice, rig.context.samplePeriod);
    float buffer[2] = {};
    float* ch[2] = {&buffer[0], &buffer[1]};
    int count = 1;
    rig.filter->render(&other, ch, 1, count);
    EXPECT_GT(std::fabs(FilterAnalogOsc::oscState(&other)->phase - next.phase), 1e-3)
        << "the stored phase serves one voice only";
    rig.filter->free(&other);
}

// Detune 0 is a unison: three saws at one frequency sum to a steady level;
// at the default detune they beat.
TEST(SuperOsc, DetuneZeroIsAUnison) {
    struct Case {
        double detune;
        bool steady;
    };
    for (Case c : {Case{0.0, true}, Case{0.25, false}}) {
        FilterRig rig("FilterSuperOsc", float(Rate));
        rig.voice.pitch = 0.75f;
        rig.set(FilterSuperOsc::kOscillators, 3);
        rig.set(FilterSuperOsc::kDetune, c.detune);
        rig.set(FilterSuperOsc::kMix, 1.0);
        rig.start();
        std::vector<float> const x = renderAlone(rig, size_t(Rate));
        size_t const window = 2400;  // 22 whole cycles of 440 Hz at 48 kHz
        double lo = 1e9, hi = 0.0;
        for (size_t at = 0; at + window <= x.size(); at += window) {
            double sum = 0.0;
            for (size_t i = at; i < at + window; ++i)
                sum += double(x[i]) * x[i];
            double const rms = std::sqrt(sum / double(window));
            lo = std::min(lo, rms);
            hi = std::max(hi, rms);
        }
        ASSERT_GT(lo, 0.01);
        if (c.steady)
            EXPECT_LT(hi / lo, 1.01) << "Detune 0";
        else
            EXPECT_GT(hi / lo, 1.2) << "Detune " << c.detune;
    }
}

// Operator 1 alone at its default level is a sine of amplitude 1 (0 dB).
TEST(FMOsc, OperatorOneAloneIsAZeroDecibelSine) {
    FilterRig rig("FilterFMOsc", float(Rate));
    rig.voice.pitch = 0.75f;
    rig.start();
    std::vector<float> const x = renderAlone(rig, size_t(Rate));
    double const a = amplitudeAt(x, 4800, x.size() - 4800, 440.0, Rate);
    EXPECT_NEAR(20.0 * std::log10(a), 0.0, 0.05);
}

// Operator 2 into operator 1 at ratio 1, below the HF damping frequency: the
// phase deviation is β = 2π·3x³ for Op2 Level x (the phase is in cycles). At
// ratio 1 the lower sidebands fold onto the upper ones, so harmonic k holds
// J(k−1) and J(−k−1); the modulator acts one sample late (θ = 2π·increment).
TEST(FMOsc, SidebandsFollowBesselFunctions) {
    for (double x : {0.3, 0.4}) {
        FilterRig rig("FilterFMOsc", float(Rate));
        rig.voice.pitch = 0.0f;  // 261.6 Hz, below 523 Hz (HF Damping 72)
        rig.set(FilterFMOsc::kOp2Level, x);
        rig.set(FilterFMOsc::kOp3, 0);
        rig.set(FilterFMOsc::kOp4, 0);
        rig.start();
        std::vector<float> const y = renderAlone(rig, size_t(Rate));
        double const fc = 32.703197 * 8.0;
        double const beta = 2.0 * std::numbers::pi * 3.0 * x * x * x;
        double const theta = 2.0 * std::numbers::pi * fc / Rate;
        double const carrier = 3.0 * 0.6935 * 0.6935 * 0.6935;
        for (int k = 1; k <= 4; ++k) {
            std::complex<double> const upper = std::cyl_bessel_j(double(k - 1), beta) * std::polar(1.0, -(k - 1) * theta);
            double const sign = (k + 1) % 2 == 0 ? 1.0 : -1.0;  // J(−m) = (−1)^m J(m)
            std::complex<double> const folded = sign * std::cyl_bessel_j(double(k + 1), beta) * std::polar(1.0, -(k + 1) * theta);
            double const expected = carrier * std::abs(upper - folded);
            double const measured = amplitudeAt(y, 4800, y.size() - 4800, k * fc, Rate);
            EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.5) << "x " << x << " harmonic " << k;
        }
    }
}

// Operator 4's level jumping from 0 with feedback on: the block that ramps it
// in is no rougher than the steady blocks after it (a ramped factor divided by
// a ramped level would throw the phase around mid-block).
TEST(FMOsc, FeedbackStaysSmoothWhileTheLevelRampsIn) {
    FilterRig rig("FilterFMOsc", float(Rate));
    rig.set(FilterFMOsc::kOp1, 0);
    rig.set(FilterFMOsc::kOp2, 0);
    rig.set(FilterFMOsc::kOp3, 0);
    rig.set(FilterFMOsc::kOp4Dest, 0);
    rig.set(FilterFMOsc::kOp4Feedback, 60.0);
    rig.start();
    renderAlone(rig, 256);
    rig.set(FilterFMOsc::kOp4Level, 0.8);
    std::vector<float> const ramp = renderAlone(rig, 64);
    std::vector<float> const steady = renderAlone(rig, 512);
    auto roughness = [](std::vector<float> const& v) {
        double r = 0.0;
        for (size_t i = 1; i < v.size(); ++i)
            r = std::max(r, double(std::fabs(v[i] - v[i - 1])));
        return r;
    };
    ASSERT_GT(roughness(steady), 0.0);
    EXPECT_LE(roughness(ramp), 1.1 * roughness(steady));
}

// The sine on a constant 0.5 at full Mix: added ("Off"), as a ring modulator
// ("On") and with the square ("Hard", whose sample before a slow flip is
// lifted by 1 + v − v², at most 1.25); Mix 0 leaves the voice untouched.
TEST(SineOsc, RingModes) {
    struct Case {
        int mode;
        double mix;
        double max, min;
    };
    Case const cases[] = {
        {FilterSineOsc::RingOff, 1.0, 1.5, -0.5}, {FilterSineOsc::RingOn, 1.0, 0.5, -0.5},
        {FilterSineOsc::RingHard, 1.0, 0.625, -0.625}, {FilterSineOsc::RingOff, 0.0, 0.5, 0.5},
        {FilterSineOsc::RingOn, 0.0, 0.5, 0.5},    {FilterSineOsc::RingHard, 0.0, 0.5, 0.5},
    };
    for (Case const& c : cases) {
        FilterRig rig("FilterSineOsc", float(Rate));
        rig.voice.pitch = 0.75f;
        rig.set(FilterSineOsc::kRingMod, c.mode);
        rig.set(FilterSineOsc::kMix, c.mix);
        rig.start();
        std::vector<std::vector<float>> ch(2, std::vector<float>(9600, 0.5f));
        rig.render(ch, 1);
        auto const [lo, hi] = std::minmax_element(ch[0].begin(), ch[0].end());
        EXPECT_NEAR(*hi, c.max, 0.01) << "mode " << c.mode << " mix " << c.mix;
        EXPECT_NEAR(*lo, c.min, 0.01) << "mode " << c.mode << " mix " << c.mix;
        if (c.mode == FilterSineOsc::RingHard && c.mix > 0.0) {
            int flat = 0;
            for (float v : ch[0])
                flat += std::fabs(std::fabs(v) - 0.5f) < 1e-6f ? 1 : 0;
            EXPECT_GT(flat, 9600 * 9 / 10) << "a square: flat between its edges";
        }
    }
}

// Every generator renders a stereo voice without allocating, writes the same
// signal to both channels, stays finite, resets its inputs; bypassed it leaves
// the voice alone.
TEST(OscChain, RendersAllocateNothingAndBypassPassesThrough) {
    for (char const* type : {"FilterAnalogOsc", "FilterSuperOsc", "FilterSineOsc", "FilterFMOsc"}) {
        FilterRig rig(type, float(Rate));
        rig.voice.pitch = 1.3f;
        rig.start();
        std::vector<std::vector<float>> ch(2, std::vector<float>(4096, 0.0f));
        rig.input(0) = 0.1f;
        allocation_counter::start();
        for (size_t at = 0; at < 4096; at += 64) {
            float* pointers[2] = {ch[0].data() + at, ch[1].data() + at};
            int count = 2;
            rig.filter->render(&rig.state, pointers, 64, count);
        }
        EXPECT_EQ(allocation_counter::stop(), 0) << type;
        EXPECT_EQ(rig.input(0), 0.0f) << type << ": the Tune input is reset after the block";
        EXPECT_EQ(ch[0], ch[1]) << type;
        double energy = 0.0;
        for (float v : ch[0]) {
            ASSERT_TRUE(std::isfinite(v)) << type;
            energy += double(v) * v;
        }
        EXPECT_GT(energy, 1.0) << type;

        rig.set(1, 1);  // Bypass
        std::vector<std::vector<float>> through(2, filter_harness::sine(300.0, Rate, 256));
        std::vector<float> const original = through[0];
        rig.input(0) = 0.2f;
        rig.render(through, 2);
        EXPECT_EQ(through[0], original) << type;
        EXPECT_EQ(rig.input(0), 0.0f) << type;
    }
}

}  // namespace
