// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/filters/FilterShelf.h"

#include "engine/dsp/filters/FilterMemory.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr double ShelfLogRange = 5.99146;  // ln 400

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterShelf", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Freq", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Low Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Gain", "dB", -20, 0.5, 20, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterShelf::kCount + 1);

// Per-voice record handled by startMemory and renderWithMemory. All channels share the two gain
// ramps, while m holds one low-pass state per channel.
struct Memory {
    float bypassed;
    SampleRamp meanGain;
    SampleRamp highGain;
    float m[MaxFilterChannels];
};

float gainOf(double position, float input) { return float(0.1 * std::pow(100.0, modulated(position, input, 0.0, 1.0))); }

}  // namespace

FilterShelf::FilterShelf(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &freq, &lowGain, &highGain};
    initParams(kParams, storage, true);
}

void FilterShelf::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    // Memory{} zeroes the ramps and the low-pass states; render's waking branch later seeds m from
    // the audio.
    startMemory<InputCount>(*this, state, Memory{});
    period_ = samplePeriod;
}

void FilterShelf::render(FilterState* state, float** channels, int n, int& channelCount) {
    renderWithMemory<Memory, InputCount>(*this, bypass, state, n, channelCount, [&](Memory& m, int count, bool waking) {
        float const gl = gainOf(lowGain, state->values[InLowGain]);
        float const gh = gainOf(highGain, state->values[InHighGain]);
        m.meanGain.aim(0.5f * (gl + gh));
        m.highGain.aim(gh);
        // On waking, each low-pass starts at its first sample times the mean gain, as if it had
        // already settled on that input, so the block does not open with a rise from zero.
        if (waking) {
            for (int c = 0; c < count; ++c)
                m.m[c] = channels[c][0] * m.meanGain.value;
        }
        // The corner is 60·400^p Hz times the sample period, where p is the modulated Freq
        // position; p = 0.5 gives 60·20 = 1200 Hz.
        double omega = 60.0 * std::exp(ShelfLogRange * modulated(freq, state->values[InFreq], -1.0, 2.0)) * period_;
        // The blend below meets both ends. At gl/gh = 0.7 the factor is 1.93333 − 0.93333 = 1, and
        // at 1.3 it is 1.93333 − 1.73333 = 0.2, matching this branch. gh is 0.1·100^p, so it is
        // never zero.
        if (gl > 1.3f * gh)
            omega *= 0.2;
        else if (gl > 0.7f * gh)
            omega *= 1.93333 - 1.33333 * double(gl / gh);
        float const k = highPassCoef(std::min(omega, 2.0));
        SampleRamp const mean = m.meanGain, high = m.highGain;
        for (int c = 0; c < count; ++c) {
            float* x = channels[c];
            // Every channel starts from the same saved ramps and so sees identical gains; the
            // copies stored back after each channel hold the same end values.
            SampleRamp g = mean, h = high;
            float lp = m.m[c];
            for (int i = 0; i < n; ++i) {
                float const before = lp;
                float const in = x[i];
                lp += k * (in * g.next() - lp);
                x[i] = lp + before - h.next() * in;
            }
            flush(lp);
            m.m[c] = lp;
            m.meanGain = g;
            m.highGain = h;
        }
    });
}

}  // namespace tarvo
