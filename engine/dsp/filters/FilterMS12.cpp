/*
 * Renders a saturating two-pole filter for each voice, low-pass or high-pass, on up to MaxChannels
 * channels. Once per block, render turns cutoff and resonance, each plus its modulation input,
 * into one MS12Coefficients. run then picks lowPass or highPass for each pair or lone channel
 * through forChannelPairs. Each channel keeps three states in MS12Memory inside the FilterState,
 * which init zeroes.
 */
#include "engine/dsp/filters/FilterMS12.h"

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

// "Tweak" is kept for descriptions; the filter does not use it.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMS12", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "LP|HP", nullptr},
    {"Tweak", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterMS12::kCount + 1);

struct MS12Channel {
    float s1, s2, s3;
};

struct MS12Memory {
    MS12Channel channel[FilterMS12::MaxChannels];
};

// Clip to ±2, then the cubic that flattens at the clip point.
inline float clipCubic(float u) {
    u = std::fabs(u + 1.0f) - std::fabs(u - 1.0f);
    return (0.5f - 0.04175f * u * u) * u;
}

struct MS12Coefficients {
    float g, f, e, ge, h;
    float invG;
};

// `Channels` channels in one loop (a stereo pair overlaps its two chains).
template <int Channels>
void lowPass(MS12Channel* state, float** io, int n, MS12Coefficients const& k) {
    float const step = 2.0f * k.f;
    MS12Channel ch[Channels];
    std::copy(state, state + Channels, ch);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < Channels; ++c) {
            MS12Channel& s = ch[c];
            float const x = io[c][i];
            // s1 tracks the input at rate 2f. u mixes it with the feedback from s2 and s3, scaled
            // by h, and the clipped result then drives s2.
            s.s1 += step * (x - s.s1);
            float const u = ((x - s.s1) * k.f + s.s1 + (s.s2 * (k.e - k.ge) - s.s3) * k.invG) * k.h;
            float const t = clipCubic(u) - s.s2;
            // The value of s2 before its update is needed both for the output and for the s3 step;
            // the updated value would change both.
            float const s2 = s.s2;
            s.s2 += step * t;
            s.s3 += step * ((t * k.f + s2) * k.e - s.s3);
            io[c][i] = t * k.f + s2;
        }
    }
    std::copy(ch, ch + Channels, state);
}

template <int Channels>
void highPass(MS12Channel* state, float** io, int n, MS12Coefficients const& k) {
    float const step = 2.0f * k.f;
    MS12Channel ch[Channels];
    std::copy(state, state + Channels, ch);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < Channels; ++c) {
            MS12Channel& s = ch[c];
            float u = io[c][i] - s.s1;
            s.s1 += step * u;
            u = ((1.0f - k.f) * u + (s.s3 - s.s2 * k.f) * k.invG) * k.h;
            float const m = clipCubic(u);
            io[c][i] = m;
            float const v = m * k.e - s.s2;
            s.s2 += step * v;
            s.s3 += step * (v - s.s3 - v * k.f);
        }
    }
    std::copy(ch, ch + Channels, state);
}

template <int Channels>
void run(MS12Channel* state, float** io, int n, MS12Coefficients const& k, bool high) {
    if (high)
        highPass<Channels>(state, io, n, k);
    else
        lowPass<Channels>(state, io, n, k);
}

}  // namespace

FilterMS12::FilterMS12(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance, &mode, &tweak};
    initParams(kParams, storage, true);
}

void FilterMS12::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    clearFilterState(*this, state);
    samplePeriod_ = samplePeriod;
}

void FilterMS12::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    if (bypass != 0 || n <= 0) {
        resetInputs(state);
        return;
    }
    MS12Memory& mem = filterMemory<MS12Memory, InputCount>(state);

    double const theta = std::numbers::pi * cutoffHz(cutoff + in[InputCutoff]) * samplePeriod_;
    float const r = float(resonance) + in[InputResonance];
    MS12Coefficients k{};
    // tan(1.5) + 1 ≈ 15.10142, so both branches agree at theta = 1.5 and the cap keeps g finite as
    // theta nears π/2. A negative theta gives g = 1 and f = 0.
    k.g = theta >= 1.5 ? 15.10142f : float(std::tan(std::max(theta, 0.0)) + 1.0);
    // Continuous at both ends: r = 1 gives (4 - 1.95)·1 = 2.05, and r = 0.5 gives 1.5125.
    k.e = r < 0.0f ? 0.0f : r >= 1.0f ? 2.05f : (4.0f - 1.95f * r) * r;
    k.f = 1.0f - 1.0f / k.g;
    k.ge = k.e * k.f;
    // The denominator is 1 - e·f·(1 - f). With f in [0, 1) and e at most 2.05, it stays at or
    // above 1 - 2.05·0.25 = 0.4875, so h is finite.
    k.h = 1.0f / (k.ge * k.f + 1.0f - k.ge);

    k.invG = 1.0f / k.g;

    int const count = std::min(channelCount, MaxChannels);
    bool const high = mode == ModeHP;
    forChannelPairs(count, [&](auto pair, int first) {
        run<decltype(pair)::value>(mem.channel + first, channels + first, n, k, high);
    });
    // Every MaxChannels record is flushed, including the ones this block did not run.
    for (MS12Channel& ch : mem.channel) {
        flush(ch.s1);
        flush(ch.s2);
        flush(ch.s3);
    }
    resetInputs(state);
}

}  // namespace tarvo
