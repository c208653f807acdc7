/*
 * Produces a sine, or with Ring Mod a signal that multiplies the voice. targetIncrement turns
 * Tune, its input and, with Keytrack, the voice pitch into a phase step. render ramps that step
 * and a squared Mix gain across each chunk of osc::MaxChunk. The phase u stays below 0.25 and is
 * folded by half a cycle with a sign flip, so polySine only sees one half-cycle. In Hard mode the
 * wave is a square with rounded edges, and init must create the SineOscState before render.
 */
#include "engine/dsp/filters/osc/FilterSineOsc.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSineOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "Hz", 2, 0.52916251, 20000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Ring Mod", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Off|On|Hard", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// One kParams row per Index value below kCount, plus the null terminator row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterSineOsc::kCount + 1);

constexpr double Ln10000 = 9.210340371976184;

}  // namespace

FilterSineOsc::FilterSineOsc(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &tune, &keytrack, &mix, &ringMod};
    initParams(kParams, storage, true);
}

void FilterSineOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    state->filter = this;
    resetInputs(state);
    SineOscState* s = osc::makeState<SineOscState, InputCount>(state);
    s->pitch = voice->getPitch(true);
    samplePeriod_ = samplePeriod;
}

float FilterSineOsc::targetIncrement(float pitch, float tuneInput) const {
    // Tune plus input of 0 gives 2 Hz and 1 gives 20000 Hz; the default 0.52916251 gives about
    // 261.6 Hz.
    double hz = 2.0 * std::exp(Ln10000 * (tune + double(tuneInput)));
    if (keytrack != 0)
        hz *= std::exp2(double(pitch));
    // Capped at MaxIncrement in cycles per sample.
    return float(std::min(hz * samplePeriod_, double(MaxIncrement)));
}

void FilterSineOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    if (bypass != 0) {
        resetInputs(state);
        return;
    }
    SineOscState& s = *oscState(state);
    float const* in = state->values;
    float const incTarget = targetIncrement(s.pitch != nullptr ? *s.pitch : 0.0f, in[InTune]);
    // Squared gain: Mix 0.5 gives 0.25.
    float const m = std::clamp(float(mix) + in[InMix], 0.0f, 1.0f);
    float const gTarget = m * m;
    resetInputs(state);

    float wave[osc::MaxChunk];
    float gains[osc::MaxChunk];
    int const mode = ringMod;
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        s.increment.begin(incTarget, len);
        s.gain.begin(gTarget, len);
        // Phase and sign are held in locals through the chunk and written back after it.
        float u = s.u, sign = s.sign;
        for (int i = 0; i < len; ++i) {
            float const inc = s.increment.next();
            gains[i] = s.gain.next();
            u += inc;
            if (mode != RingHard) {
                // Half-cycle fold: u drops by 0.5 and the sign flips, keeping polySine's argument
                // in range.
                if (u >= 0.25f) {
                    u -= 0.5f;
                    sign = -sign;
                }
                wave[i] = sign * osc::polySine(u);
                continue;
            }
            float const side = sign > 0.0f ? 1.0f : -1.0f;
            if (u >= 0.25f) {
                // The edge falls inside this sample: v is the share past it, so the output slides
                // from side toward −side; u 0.26 after a 0.04 step gives v 0.25 and 0.5·side.
                float const v = std::min((u - 0.25f) / inc, 1.0f);
                u -= 0.5f;
                sign = -sign;
                wave[i] = (1.0f - 2.0f * v) * side;
            } else if (inc < 0.025f && u + inc >= 0.25f) {
                float const v = std::min((u + inc - 0.25f) / inc, 1.0f);
                wave[i] = side * (1.0f + v - v * v);
            } else {
                wave[i] = side;
            }
        }
        s.u = u;
        s.sign = sign;

        // Off: the gain-scaled sine is added to every channel the voice has.
        if (mode == RingOff) {
            for (int i = 0; i < len; ++i)
                wave[i] *= gains[i];
            // An empty voice is handed to osc::addToVoice instead.
            if (channelCount <= 0) {
                osc::addToVoice(channels, channelCount, at, wave, len);
                continue;
            }
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < len; ++i)
                    channels[c][at + i] += wave[i];
        } else {
            // Gain 0 leaves the voice unchanged and gain 1 multiplies it fully by the wave; an
            // empty voice stays empty.
            for (int i = 0; i < len; ++i)
                wave[i] = 1.0f - gains[i] + gains[i] * wave[i];
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < len; ++i)
                    channels[c][at + i] *= wave[i];
        }
    }
}

}  // namespace tarvo
