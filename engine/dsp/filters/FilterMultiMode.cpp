/*
 * Renders a state-variable filter for each voice, with six output taps and an optional soft clip
 * on one integrator. Once per block, render derives the damping, the SVF coefficients and a
 * one-pole rate from cutoff and resonance. runAll then walks channel pairs and calls run with
 * either Limiter or NoLimit, a template argument chosen once per block. Each channel's two SVF
 * states and two one-pole states live in MultiModeMemory inside the FilterState, which init
 * zeroes.
 */
#include "engine/dsp/filters/FilterMultiMode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/FilterMemory.h"
#include "engine/model/Param.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;  // a routing change re-runs audio initialisation

// "Peak Limit" 0 prints "Off"; other values print as numbers.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMultiMode", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 5, 5, 0, 1, Integer, StylePlain, "HP|BP|LP6|LP12|LP18|LP24", nullptr},
    {"Peak Limit", "dB", 0, 0, 18, 0, 1, Integer, StylePlain, "Off", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterMultiMode::kCount + 1);

struct MultiModeChannel {
    SvfState svf;
    float pole1;
    float pole2;
};

struct MultiModeMemory {
    MultiModeChannel channel[FilterMultiMode::MaxChannels];
};

// Coefficient of the one-pole pair (the LP24 fit), θ = π f T.
inline float onePole(double theta) {
    return theta >= 1.727 ? 1.0f : float(((0.39213 * theta - 1.5) * theta + 2.0) * theta);
}

struct Limiter {
    float level;
    float cubic;

    float operator()(float z) const {
        float const d = std::fabs(z + level) - std::fabs(z - level);
        // d is z clipped to ±level, and the cubic then bends it; level and cubic come from
        // limiterShape.
        return (0.5f - d * d * cubic) * d;
    }
};

struct NoLimit {
    float operator()(float z) const { return z; }
};

// `Channels` channels over the block (a stereo pair overlaps its two
// chains); the clipper sits on the band-pass integrator in BP mode, on the
// low-pass one otherwise.
template <int Channels, class Clip>
void run(MultiModeChannel* state, float** io, int n, SvfCoefficients const& c, float q, int mode, Clip clip) {
    // The clip acts on the stored integrator state after this sample's bp and lp are formed, so it
    // shapes the next sample rather than this output.
    bool const clipBand = mode == FilterMultiMode::ModeBP;
    MultiModeChannel ch[Channels];
    std::copy(state, state + Channels, ch);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < Channels; ++k) {
            MultiModeChannel& s = ch[k];
            float const x = io[k][i];
            float const bp = c.a1 * s.svf.s1 + c.g * c.a1 * (x - s.svf.s2);
            float const lp = s.svf.s2 + c.g * bp;
            if (clipBand) {
                s.svf.s1 = clip(2.0f * bp - s.svf.s1);
                s.svf.s2 = 2.0f * lp - s.svf.s2;
            } else {
                s.svf.s1 = 2.0f * bp - s.svf.s1;
                s.svf.s2 = clip(2.0f * lp - s.svf.s2);
            }
            // Two one-poles in series on lp, both at rate q, give the LP18 and LP24 taps; they
            // update in every mode.
            s.pole1 += q * (lp - s.pole1);
            s.pole2 += q * (s.pole1 - s.pole2);
            float out;
            switch (mode) {
                case FilterMultiMode::ModeHP: out = x - lp - c.k * bp; break;
                case FilterMultiMode::ModeBP: out = bp; break;
                case FilterMultiMode::ModeLP6: out = bp + lp; break;
                case FilterMultiMode::ModeLP12: out = lp; break;
                case FilterMultiMode::ModeLP18: out = s.pole1; break;
                default: out = s.pole2; break;
            }
            io[k][i] = out;
        }
    }
    for (MultiModeChannel& s : ch) {
        flush(s.svf.s1);
        flush(s.svf.s2);
        flush(s.pole1);
        flush(s.pole2);
    }
    std::copy(ch, ch + Channels, state);
}

template <class Clip>
void runAll(MultiModeChannel* state, float** io, int count, int n, SvfCoefficients const& c, float q, int mode,
            Clip clip) {
    forChannelPairs(count, [&](auto pair, int first) {
        run<decltype(pair)::value>(state + first, io + first, n, c, q, mode, clip);
    });
}

}  // namespace

FilterMultiMode::FilterMultiMode(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance, &mode, &peakLimit};
    initParams(kParams, storage, true);
}

void FilterMultiMode::limiterShape(int p, float& level, float& cubic) {
    // Example: p = 13 gives root 1.064 and level ≈ 1.132, so h ≥ 1 and cubic = 0.04175/h⁴. p = 18
    // gives root 0.704, level ≈ 0.496 and cubic = 0.04175/h² ≈ 0.170. At d = 2h the slope 0.5 -
    // 3·cubic·d² is about 0 for h ≤ 1 and rises above 0 as h grows past 1.
    float const root = 2.0f - 0.072f * float(p);
    level = root * root;
    float const h2 = level * level;
    cubic = 0.04175f / std::max(h2, h2 * h2);
}

void FilterMultiMode::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    clearFilterState(*this, state);
    samplePeriod_ = samplePeriod;
}

void FilterMultiMode::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    if (bypass != 0 || n <= 0) {
        resetInputs(state);
        return;
    }
    MultiModeMemory& mem = filterMemory<MultiModeMemory, InputCount>(state);

    double const theta = std::numbers::pi * cutoffHz(cutoff + in[InputCutoff]) * samplePeriod_;
    float const r = std::clamp(float(resonance) + in[InputResonance], 0.0f, 1.0f);
    bool const limited = peakLimit > 0;
    // r = 0 gives k = 2. r = 1 gives 0.05 without the limiter and -0.05 with it.
    float const k = 2.0f - 3.9f * r + (limited ? 1.85f : 1.95f) * r * r;
    SvfCoefficients coefficients;
    coefficients.set(svfG(theta), k);
    float const q = onePole(theta);

    // Channels beyond MaxChannels pass through unfiltered.
    int const count = std::min(channelCount, MaxChannels);
    // Limiter and NoLimit are different template arguments, so each case gets its own
    // instantiation of run.
    if (limited) {
        Limiter clip{};
        limiterShape(peakLimit, clip.level, clip.cubic);
        runAll(mem.channel, channels, count, n, coefficients, q, mode, clip);
    } else {
        runAll(mem.channel, channels, count, n, coefficients, q, mode, NoLimit{});
    }
    resetInputs(state);
}

}  // namespace tarvo
