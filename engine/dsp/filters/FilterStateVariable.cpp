/*
 * Renders the morphing state-variable filter. render turns the settings plus the modulation inputs
 * into a target Settings record (weights, integrator gain, damping). runMorph then steps the
 * stored Settings toward that target while making two half-steps per sample on channels 0 and 1.
 * Per-voice state lives in SvMemory, reached through filterMemory. init clears it, and the started
 * flag lets the first rendered block jump straight to the target and seed self-oscillation.
 */
#include "engine/dsp/filters/FilterStateVariable.h"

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

// "Low/High" sweeps low-pass, centre, high-pass; "Notch/Peak" picks the centre.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterStateVariable", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low/High", "%", -100, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Notch/Peak", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterStateVariable::kCount + 1);

constexpr float MaxGainArgument = 1.1938f;  // keeps D (and the loop) below its stability edge

// The values that ramp, in one record so a block can step them together.
struct Settings {
    float damping;  // target damping
    float gain;     // D
    float low, band, high;

    // Returns the per-sample increment, not a record of values: with fraction 1/64, 64 calls to
    // add carry the current settings onto the target.
    Settings stepTo(Settings const& target, float fraction) const {
        return {(target.damping - damping) * fraction, (target.gain - gain) * fraction, (target.low - low) * fraction,
                (target.band - band) * fraction, (target.high - high) * fraction};
    }
    void add(Settings const& step) {
        damping += step.damping;
        gain += step.gain;
        low += step.low;
        band += step.band;
        high += step.high;
    }
};

struct SvChannel {
    float bp, lp, hp;
    float damping;  // the effective damping
    HalfBandPair decimator;
};

struct SvMemory {
    float started;
    // Upper bound on each channel's damping, refreshed every block from the target gain.
    float ceiling;
    Settings now;
    SvChannel channel[2];
};

// Both channels in one loop when stereo, so their chains overlap in time.
template <int Channels>
void runMorph(SvMemory& mem, float** io, int n, Settings const& step, int rampLength) {
    SvChannel ch[Channels];
    for (int c = 0; c < Channels; ++c)
        ch[c] = mem.channel[c];
    // s is a local copy that runMorph never writes back; render afterwards advances mem.now by the
    // same rampLength steps.
    Settings s = mem.now;
    float const ceiling = mem.ceiling;
    for (int i = 0; i < n; ++i) {
        // Only the first rampLength samples step, so a block shorter than 64 covers part of the
        // distance. For example, n = 32 leaves half, and the next block's step is 1/64 of that
        // remainder.
        if (i < rampLength)
            s.add(step);
        for (int c = 0; c < Channels; ++c) {
            SvChannel& v = ch[c];
            float const energy = 0.5f * (v.bp * v.bp + v.lp * v.lp);
            v.damping = std::min(v.damping + 0.01f * (s.damping + energy - v.damping), ceiling);
            float const x = io[c][i];
            float half[2];
            for (float& out : half) {
                v.bp += s.gain * v.hp;
                v.lp += s.gain * v.bp;
                v.hp = x - v.lp - v.damping * v.bp;
                out = s.band * v.bp + s.low * v.lp + s.high * v.hp;
            }
            io[c][i] = 0.5f * v.decimator.decimate(half[0], half[1]);
        }
    }
    for (int c = 0; c < Channels; ++c) {
        flush(ch[c].bp);
        flush(ch[c].lp);
        flush(ch[c].hp);
        flush(ch[c].decimator.a.s);
        flush(ch[c].decimator.b.s);
        mem.channel[c] = ch[c];
    }
}

}  // namespace

FilterStateVariable::FilterStateVariable(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance, &lowHigh, &notchPeak};
    initParams(kParams, storage, true);
}

void FilterStateVariable::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    clearFilterState(*this, state);
    samplePeriod_ = samplePeriod;
}

void FilterStateVariable::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    if (bypass != 0 || n <= 0) {
        resetInputs(state);
        return;
    }
    SvMemory& mem = filterMemory<SvMemory, InputCount>(state);

    float const r = std::clamp(float(lowHigh) + in[InputLowHigh], 0.0f, 1.0f);
    float const np = std::clamp(float(notchPeak) + in[InputNotchPeak], 0.0f, 1.0f);
    float const cube = np * np * np;
    Settings target{};
    // Worked weights: r = 0 gives wL = 1, wH = 0, wB = 1.2 − 0.24/0.2 = 0, a pure low-pass. With
    // Notch/Peak 1, r = 0.5 gives wL = wH = 0 and wB = 1. With Notch/Peak 0, r = 0.5 gives wL = wH
    // = 0.5 and wB = 0, a notch. wL + wH never exceeds 1, so the divisor stays at least 0.2.
    target.low = std::max(0.0f, 1.0f - r * (1.0f + cube));
    target.high = std::max(0.0f, r * (1.0f + cube) - cube);
    target.band = 1.2f - 0.24f / (1.2f - target.low - target.high);

    float const u = float(std::min(std::numbers::pi * cutoffHz(cutoff + in[InputCutoff]) * samplePeriod_,
                                   double(MaxGainArgument)));
    float const a = std::clamp(1.0f - float(resonance) - in[InputResonance], 0.0f, 1.0f);
    // Resonance 0 gives a = 1 and cd = 2; resonance 1 gives cd = −0.1. cd turns negative once a
    // falls below about 0.218, which is the self-oscillating range.
    float const cd = 2.1f * a * a - 0.1f;
    target.gain = (1.0f - 0.00696583f * u * cd) * u;
    float const ceiling = 3.0f - 1.77f * target.gain;
    target.damping = std::min(cd, ceiling);

    // Channels from index 2 up are left as they came in.
    int const filtered = std::min(channelCount, 2);
    if (mem.started == 0.0f) {
        mem.started = 1.0f;
        mem.now = target;
        for (SvChannel& ch : mem.channel) {
            ch.damping = target.damping;
            // Seeds self-oscillation. For example, cd = −0.1 in pure low-pass (wL 1, wH 0) starts
            // lp at −0.2 and bp at 0.2·wB = 0.
            if (cd < 0.0f) {
                ch.lp = (target.high - target.low) * (0.1f - cd);
                ch.bp = (0.1f - cd) * target.band;
            }
        }
    }
    mem.ceiling = std::min(ceiling, 1.0f);
    Settings const step = mem.now.stepTo(target, 1.0f / 64.0f);
    int const rampLength = std::min(n, 64);

    // One pair at most: the channels start at 0.
    forChannelPairs(filtered, [&](auto pair, int) {
        // pair carries the group's channel count as a compile-time value, which selects the
        // runMorph instantiation.
        runMorph<decltype(pair)::value>(mem, channels, n, step, rampLength);
    });
    // Advances the stored settings by the steps runMorph applied to its copy, so the next block
    // ramps on from where this one stopped.
    mem.now.add({step.damping * float(rampLength), step.gain * float(rampLength), step.low * float(rampLength),
                 step.band * float(rampLength), step.high * float(rampLength)});
    resetInputs(state);
}

}  // namespace tarvo
