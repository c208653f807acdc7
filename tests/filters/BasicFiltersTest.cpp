// SPDX-License-Identifier: GPL-3.0-or-later
// The basic filters alone, measured against their formulas: the two-pole
// passes against the bilinear (cookbook) prototypes, LP6 open, LP24's slope,
// the EQ's centre gain and the shelf's ends; every type stays finite at its
// extremes, flushes to exact silence, honours Bypass and clears its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dsp/filters/FilterDamping.h"
#include "engine/dsp/filters/FilterEQ.h"
#include "engine/dsp/filters/FilterLP24.h"
#include "engine/dsp/filters/FilterShelf.h"
#include "engine/dsp/filters/SvfPassFilter.h"
#include "tests/support/FilterHarness.h"

using namespace tarvo;
using filter_harness::FilterRig;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double CutoffRange = 7.1309;  // normalised cutoff x: 20·e^(7.1309·x) Hz

// Inverts the cutoff mapping, so a frequency in Hz becomes a normalised knob position: 1000 Hz
// gives ln(50) / 7.1309 ≈ 0.549. Frequencies below 20 Hz come out negative, and those above about
// 25 kHz come out above 1.
double cutoffPosition(double hz) { return std::log(hz / 20.0) / CutoffRange; }
// A gain of 0.5 gives −6.02 dB. A gain of zero gives minus infinity.
double db(double gain) { return 20.0 * std::log10(gain); }

// Amplitude of the response to a unit sine of `hz` (mono, after settling),
// by correlation over a whole number of periods.
double measuredGain(FilterRig& rig, double hz, double settleSeconds = 0.25) {
    double const rate = rig.context.sampleRate;
    size_t const settle = size_t(settleSeconds * rate);
    // Measures at least 40 periods and more at high frequencies: 1000 Hz uses 100 periods.
    int const periods = std::max(40, int(0.1 * hz));
    // The window is rounded to whole samples, so it covers whole periods only when rate / hz
    // allows it. 100 periods of 1000 Hz at 44100 Hz is exactly 4410 samples.
    size_t const window = size_t(std::llround(periods * rate / hz));
    std::vector<std::vector<float>> x{filter_harness::sine(hz, rate, settle + window)};
    // Renders the probe sine in place, so x holds the filter output afterwards.
    rig.render(x, 1);
    // Correlating with both sine and cosine picks up the output at any phase shift the filter
    // adds.
    double s = 0.0, c = 0.0;
    for (size_t i = settle; i < settle + window; ++i) {
        double const phase = 2.0 * Pi * hz * double(i) / rate;
        s += x[0][i] * std::sin(phase);
        c += x[0][i] * std::cos(phase);
    }
    // For an output A·sin(φ + θ), the two sums together have magnitude A·window / 2, so this
    // expression recovers A.
    return 2.0 * std::hypot(s, c) / double(window);
}

// |H| of a cookbook biquad at `hz`.
struct Biquad {
    double b0, b1, b2, a0, a1, a2;
    double gain(double hz, double rate) const {
        // Evaluates the transfer function on the unit circle, with z1 standing for z^-1 at this
        // frequency.
        std::complex<double> const z1 = std::polar(1.0, -2.0 * Pi * hz / rate);
        std::complex<double> const z2 = z1 * z1;
        return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
    }
};

enum class Kind { Low, High, Band };

Biquad cookbook(Kind kind, double fc, double q, double rate) {
    // These are the bilinear prototype terms: alpha = sin(w0) / (2q) sets the bandwidth.
    double const w0 = 2.0 * Pi * fc / rate, cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    switch (kind) {
    case Kind::Low: return {(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
    case Kind::High: return {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
    default: return {q * alpha, 0, -q * alpha, 1 + alpha, -2 * cw, 1 - alpha};  // constant skirt: peak Q
    }
}

TEST(BasicFilters, TwoPolePassesMatchTheCookbookPrototypes) {
    struct Type {
        char const* name;
        Kind kind;
    };
    for (Type const type : {Type{"FilterLP12", Kind::Low}, Type{"FilterHP12", Kind::High}, Type{"FilterBP6", Kind::Band}})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (double fc : {100.0, 1000.0, 10000.0})
                for (double resonance : {0.0, 0.6}) {
                    double const d = 1.0 - resonance;
                    // Maps resonance to the expected Q. Resonance 0 gives d = 1 and q = 0.5.
                    // Resonance 0.6 gives 1 / 0.362 ≈ 2.76, and full resonance would give q = 20.
                    double const q = 1.0 / (0.05 + 1.95 * d * d);
                    Biquad const expected = cookbook(type.kind, fc, q, rate);
                    for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                        double const hz = fc * ratio;
                        // Skips probes too close to Nyquist. At 44100 Hz, fc 10 kHz × 2 = 20 kHz
                        // is at least 19845 Hz and is skipped; at 96000 Hz it is kept.
                        if (hz >= 0.45 * rate)
                            continue;
                        // Each probe frequency gets a fresh rig, so no filter state carries over
                        // from the previous tone.
                        FilterRig rig(type.name, float(rate));
                        rig.set(SvfPassFilter::kCutoff, cutoffPosition(fc));
                        rig.set(SvfPassFilter::kResonance, resonance);
                        rig.start();
                        SCOPED_TRACE(std::string(type.name) + " rate " + std::to_string(rate) + " fc " +
                                     std::to_string(fc) + " resonance " + std::to_string(resonance) + " at " +
                                     std::to_string(hz));
                        EXPECT_NEAR(db(measuredGain(rig, hz)), db(expected.gain(hz, rate)), 0.05);
                    }
                }
}

TEST(BasicFilters, LP6AtFullCutoffPassesTheSignalUnchanged) {
    FilterRig rig("FilterLP6", 44100.0f);
    // Sets parameter 3 to its maximum. The test then demands a bit-identical output, not just a
    // close one.
    rig.set(3, 1.0);
    rig.start();
    std::vector<std::vector<float>> x{filter_harness::sine(15000.0, 44100.0, 4096, 0.8)};
    auto const original = x;
    rig.render(x, 1);
    EXPECT_EQ(x, original);
}

TEST(BasicFilters, LP24IsTwelveDecibelsDownAtCutoffAndFallsTwentyFourPerOctave) {
    for (double rate : {44100.0, 96000.0})
        for (double fc : {250.0, 1000.0}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " fc " + std::to_string(fc));
            auto gainAt = [&](double hz) {
                FilterRig rig("FilterLP24", float(rate));
                rig.set(FilterLP24::kCutoff, cutoffPosition(fc));
                rig.start();
                return db(measuredGain(rig, hz));
            };
            // Each gainAt call builds and starts its own rig at the same cutoff.
            EXPECT_NEAR(gainAt(fc), -12.0, 1.0);
            // The slope is taken over the octave from 4·fc to 8·fc, far enough above cutoff for
            // the asymptotic fall. With fc 1000 Hz that is 4 kHz to 8 kHz.
            EXPECT_NEAR(gainAt(4.0 * fc) - gainAt(8.0 * fc), 24.0, 1.5);
        }
}

TEST(BasicFilters, EqGainAtItsCentreFollowsTheGainSetting) {
    for (double rate : {44100.0, 96000.0})
        for (double freq : {0.2, 0.5, 0.8})
            for (double width : {0.1, 0.5, 1.0})
                for (double gain : {0.0, 0.25, 0.75, 1.0}) {
                    FilterRig rig("FilterEQ", float(rate));
                    rig.set(FilterEQ::kFreq, freq);
                    rig.set(FilterEQ::kWidth, width);
                    rig.set(FilterEQ::kGain, gain);
                    rig.start();
                    // The EQ's centre is 40·400^freq Hz: freq 0.2 ≈ 133 Hz, 0.5 = 800 Hz and 0.8 ≈
                    // 4.83 kHz.
                    double const hz = 40.0 * std::pow(400.0, freq);
                    SCOPED_TRACE("rate " + std::to_string(rate) + " freq " + std::to_string(hz) + " width " +
                                 std::to_string(width) + " gain " + std::to_string(gain));
                    // Expects a linear gain of e^(4.6·(gain − 0.5)), written in dB. Gain 0.5 is 0
                    // dB and gain 1 is e^2.3 ≈ +19.98 dB. A one-second settle leaves room for the
                    // narrow widths to ring in.
                    EXPECT_NEAR(db(measuredGain(rig, hz, 1.0)), 20.0 * 4.6 * (gain - 0.5) / std::log(10.0), 0.05);
                }
}

TEST(BasicFilters, EqOfWidthZeroHasNoBand) {
    FilterRig rig("FilterEQ", 44100.0f);
    rig.set(FilterEQ::kWidth, 0.0);
    rig.set(FilterEQ::kGain, 1.0);
    rig.start();
    std::vector<std::vector<float>> x{filter_harness::sine(1000.0, 44100.0, 8192)};
    auto const original = x;
    rig.render(x, 1);
    // With zero width and full gain, every sample must stay within 1e-6 of the input.
    for (size_t i = 0; i < x[0].size(); ++i)
        ASSERT_NEAR(x[0][i], original[0][i], 1e-6f) << i;
}

TEST(BasicFilters, ShelfPassesLowGainAtDcAndHighGainAtNyquist) {
    for (double rate : {44100.0, 96000.0})
        for (auto [low, high] : {std::pair{0.2, 0.8}, std::pair{0.8, 0.2}, std::pair{0.5, 0.9}, std::pair{0.65, 0.65}}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " low " + std::to_string(low) + " high " + std::to_string(high));
            auto rigWith = [&] {
                // Each call makes a new started rig. It is held by pointer, so the lambda returns
                // it without copying a FilterRig.
                auto rig = std::make_unique<FilterRig>("FilterShelf", float(rate));
                rig->set(FilterShelf::kLowGain, low);
                rig->set(FilterShelf::kHighGain, high);
                rig->start();
                return rig;
            };
            // Both shelf gains are 0.1·100^x: x = 0.2 gives about 0.251 (−12 dB), 0.5 gives 1 and
            // 0.8 gives about 3.98 (+12 dB).
            double const gl = 0.1 * std::pow(100.0, low), gh = 0.1 * std::pow(100.0, high);
            size_t const n = size_t(rate);
            auto dc = rigWith();
            // One second of constant input. Only the last, settled sample is compared with the low
            // gain.
            std::vector<std::vector<float>> ones{std::vector<float>(n, 1.0f)};
            dc->render(ones, 1);
            EXPECT_NEAR(db(std::fabs(ones[0].back())), db(gl), 0.05);
            auto nyquist = rigWith();
            std::vector<std::vector<float>> alternating{std::vector<float>(n)};
            for (size_t i = 0; i < n; ++i)
                alternating[0][i] = i % 2 ? -1.0f : 1.0f;
            nyquist->render(alternating, 1);
            EXPECT_NEAR(db(std::fabs(alternating[0].back())), db(gh), 0.05);
            // Equal gains must make the shelf flat, so tones across the band are checked against
            // the same gain.
            if (low == high)
                for (double hz : {100.0, 1000.0, 5000.0, 15000.0}) {
                    auto flat = rigWith();
                    EXPECT_NEAR(db(measuredGain(*flat, hz)), db(gl), 0.05) << hz << " Hz";
                }
        }
}

// White noise from a fixed generator, full scale.
std::vector<float> noise(size_t n, uint32_t seed = 1) {
    std::vector<float> x(n);
    for (auto& v : x) {
        // A linear congruential step. Its fixed seed makes every call with the same seed return
        // the same sequence.
        seed = seed * 1664525u + 1013904223u;
        // Reads the state as a signed 32-bit value and scales it by 2^31 into [−1, 1).
        v = float(int32_t(seed)) / 2147483648.0f;
    }
    return x;
}

struct Extreme {
    char const* type;
    std::vector<std::pair<int, double>> settings;
    double silenceSeconds = 1.0;  // long enough for the slowest ring to die away
};

std::vector<Extreme> extremes() {
    return {
        {"FilterLP12", {{3, 1.0}, {4, 1.0}}}, {"FilterLP12", {{3, 0.0}, {4, 1.0}}, 8.0},
        {"FilterHP12", {{3, 0.7}, {4, 1.0}}}, {"FilterBP6", {{3, 0.9}, {4, 1.0}}},
        {"FilterLP24", {{3, 1.0}, {4, 1.0}}}, {"FilterLP6", {{3, 0.0}}},
        {"FilterHP6", {{3, 1.0}}},            {"FilterShelf", {{3, 1.0}, {4, 0.0}, {5, 1.0}}},
        {"FilterEQ", {{3, 1.0}, {4, 1.0}, {5, 1.0}}}, {"FilterEQ", {{3, 0.0}, {4, 0.0}, {5, 0.0}}},
        {"FilterDamping", {{3, 0.0}, {4, 1.0}}},
    };
}

TEST(BasicFilters, ExtremeSettingsStayFiniteAndSilenceFlushesToZero) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (Extreme const& e : extremes()) {
            SCOPED_TRACE(std::string(e.type) + " at " + std::to_string(rate));
            FilterRig rig(e.type, rate);
            for (auto [index, value] : e.settings)
                rig.set(index, value);
            rig.start();
            size_t const n = size_t(10.0f * rate);
            // Each channel gets ten seconds of noise from a different seed, 1 and 7, so the two
            // channels carry different signals.
            std::vector<std::vector<float>> x{noise(n), noise(n, 7)};
            rig.render(x, 2);
            float peak = 0.0f;
            for (auto const& channel : x)
                for (float v : channel) {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::fabs(v));
                }
            EXPECT_LT(peak, 1000.0f);
            // Silence: the states decay without ever passing through denormal
            // numbers and end at (about) zero.
            size_t const quietLength = size_t(e.silenceSeconds * rate);
            // The silence is rendered on the same rig, so it starts from the state the noise left
            // behind.
            std::vector<std::vector<float>> quiet{std::vector<float>(quietLength), std::vector<float>(quietLength)};
            rig.render(quiet, 2);
            // (An output crossing zero may land on a denormal now and then; a
            // state sinking into them would give long runs.)
            for (auto const& channel : quiet) {
                size_t denormals = 0;
                for (float v : channel)
                    denormals += v != 0.0f && std::fabs(v) < FLT_MIN ? 1 : 0;
                // Allows about one denormal per 10000 samples plus one. One second at 44100 Hz
                // allows at most 4.
                EXPECT_LT(denormals, quietLength / 10000 + 1);
                // By the end of the silence the last sample must have decayed to 1e-7 or less.
                EXPECT_LE(std::fabs(channel.back()), 1e-7f);
            }
        }
}

TEST(BasicFilters, BypassLeavesTheAudioAndEveryTypeClearsItsInputs) {
    for (char const* type : {"FilterLP6", "FilterHP6", "FilterLP12", "FilterHP12", "FilterBP6", "FilterLP24",
                             "FilterShelf", "FilterEQ", "FilterDamping"}) {
        SCOPED_TRACE(type);
        FilterRig rig(type);
        // Raw parameter indices 3 and 4 are set away from their defaults, so an active filter
        // changes the noise.
        rig.set(3, 0.2);
        rig.set(4, 0.9);
        rig.start();
        ASSERT_GE(rig.filter->modInputCount(), 1);
        for (bool bypass : {true, false}) {
            // The same rig is run bypassed first and then active.
            rig.set(1, bypass ? 1 : 0);
            for (int i = 0; i < rig.filter->modInputCount(); ++i)
                rig.input(i) = 0.25f;
            std::vector<std::vector<float>> x{noise(64)};
            auto const original = x;
            rig.render(x, 1);
            // A bypassed render must leave the block bit-identical, and an active render must
            // change it.
            EXPECT_EQ(x == original, bypass);
            for (int i = 0; i < rig.filter->modInputCount(); ++i)
                EXPECT_EQ(rig.input(i), 0.0f) << "input " << i;
        }
    }
}

TEST(BasicFilters, CutoffInputMovesTheCutoffInOctaves) {
    // One octave of modulation is 1/10.29 of the range: LP12 set an octave
    // low with +1 octave of input sits where LP12 set at fc does.
    double const fc = 1000.0;
    FilterRig moved("FilterLP12");
    moved.set(SvfPassFilter::kCutoff, cutoffPosition(fc / 2.0));
    moved.start();
    std::vector<std::vector<float>> x{filter_harness::sine(fc, 44100.0, 8192)};
    // 8192 samples split into 128 blocks of 64. The cutoff input is written again before each
    // block because a render clears the inputs.
    for (size_t at = 0; at < x[0].size(); at += 64) {
        moved.input(SvfPassFilter::InCutoff) = float(std::log(2.0) / CutoffRange);
        std::vector<std::vector<float>> block{std::vector<float>(x[0].begin() + long(at), x[0].begin() + long(at) + 64)};
        moved.render(block, 1);
        std::copy(block[0].begin(), block[0].end(), x[0].begin() + long(at));
    }
    // At fc the prototype low-pass with q 0.5 has gain equal to its Q, 0.5 (−6.02 dB). That is
    // what LP12 at resonance 0 gives at its own cutoff.
    double const expected = cookbook(Kind::Low, fc, 0.5, 44100.0).gain(fc, 44100.0);
    // The RMS times √2 gives the sine's amplitude. It must lie within 0.1 dB of the unmodulated
    // filter set at fc.
    EXPECT_NEAR(db(filter_harness::settledRms(x[0]) * std::sqrt(2.0)), db(expected), 0.1);
}

}  // namespace
