/*
 * Renders up to seven detuned saws, each with a sub square, into the voice, and registers the
 * module's parameters. init places a SuperOscState in the FilterState and takes the voice pitch.
 * The first render seeds phases and sub bits through start; every block then computes per-saw
 * increments with increments, ramps the saw and sub levels, and sums the saws chunk by chunk into
 * the voice. Wraps are band-limited by wrapResidual, and the part due on the following sample
 * rides in carry across samples and blocks. free records the first-minus-second phase offset,
 * which start of a later voice reuses when there are two or more saws and Detune is above 0.
 */
#include "engine/dsp/filters/osc/FilterSuperOsc.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSuperOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Oscillators", nullptr, 1, 4, 7, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Detune", "%", 0, 0.25, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Sub", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table needs one row per Index value plus the closing null-name row, so a new parameter needs
// both an enum value and a row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterSuperOsc::kCount + 1);

// The step factor from saw j to j + 1, by oscillator count.
constexpr float SpreadFactors[8][6] = {
    {},
    {},
    {1.0f},
    {0.9935f, 1.00654f},
    {0.9923f, 1.01f, 0.99778f},
    {0.9923f, 1.011f, 0.9941f, 1.00172f},
    {0.9923f, 1.011f, 1.0f, 0.9941f, 1.0037f},
    {1.0f, 0.9923f, 1.011f, 1.0f, 0.9941f, 1.0037f},
};

// Residuals of a step `delta` that fell `tau` samples before the current one,
// centred one sample later: the current sample lacks delta·(1 − τ²/2), the
// next still lacks delta·(1 − τ)²/2.
inline void wrapResidual(float delta, float tau, float& current, float& next) {
    // Together the two corrections remove exactly delta. For τ = 0.5 and delta 1, the current
    // sample loses 0.875 and the next 0.125.
    float const r = 1.0f - tau;
    current -= delta * (1.0f - 0.5f * tau * tau);
    next -= delta * 0.5f * r * r;
}

}  // namespace

FilterSuperOsc::FilterSuperOsc(Module* parent) : Filter(parent) {
    // The storage follows kParams row by row; the Module and ModRoutings rows have no field, hence
    // the nulls.
    void* const storage[] = {nullptr, &bypass, nullptr, &oscillators, &tune, &detune, &mix, &sub};
    initParams(kParams, storage, true);
}

// The instrument is looked up once here, so start draws its phases from the instrument's generator
// when there is one.
void FilterSuperOsc::initAudio(Context*, int) { random_.attach(this); }

void FilterSuperOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    state->filter = this;
    resetInputs(state);
    // makeState builds a fresh record, so started is false and carry is zero until the first
    // render.
    SuperOscState* s = osc::makeState<SuperOscState, InputCount>(state);
    s->pitch = voice->getPitch(true);
    samplePeriod_ = samplePeriod;
}

void FilterSuperOsc::increments(float e, float detuneInput, float* out) const {
    // The count is clamped as in render, so an out-of-range setting cannot index past
    // SpreadFactors or the per-saw arrays.
    int const count = std::clamp(int(oscillators), 1, SuperOscState::MaxOscillators);
    float const h = std::clamp(float(detune) + detuneInput, 0.0f, 1.0f);
    // Before the factors, out[j] = e·q^(2j − (N−1)); the exponents are symmetric, so the
    // increments centre geometrically on e. For example, h = 0.25 and N = 4 give q ≈ 0.99649, so
    // out[0] ≈ 1.0106·e and out[3] ≈ 0.9895·e.
    float const q = 1.0f - 0.0561258f * h * h;
    // h = 0.125 gives 0.5, so each factor's deviation from 1 is halved; h = 0 makes every factor
    // 1.
    float const irregular = std::min(1.0f, h / 0.25f);
    out[0] = std::min(e / std::pow(q, float(count - 1)), MaxIncrement);
    for (int j = 1; j < count; ++j) {
        float const factor = 1.0f + (SpreadFactors[count][j - 1] - 1.0f) * irregular;
        out[j] = std::min(out[j - 1] * q * q * factor, MaxIncrement);
    }
}

// One 31-bit draw supplies the sub bits: bit j sets the starting sign of saw j.
void FilterSuperOsc::start(SuperOscState& s, int count, float detuneNow) {
    uint32_t const bits = random_.next31();
    for (int j = 0; j < SuperOscState::MaxOscillators; ++j) {
        s.phase[j] = float(random_.unit()) - 0.5f;
        s.sub[j] = ((bits >> j) & 1u) != 0 ? 0.25f : -0.25f;
    }
    if (count >= 2 && detuneNow > 0.0f && haveEndOffset_) {
        float p = s.phase[1] + endOffset_;
        // This wraps into −0.5…0.5. For example, p = 0.7 gives floor(1.2) = 1, so p becomes −0.3.
        p -= std::floor(p + 0.5f);
        s.phase[0] = p;
    }
    s.started = true;
}

void FilterSuperOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    if (bypass != 0) {
        resetInputs(state);
        return;
    }
    SuperOscState& s = *oscState(state);
    float const* in = state->values;
    int const count = std::clamp(int(oscillators), 1, SuperOscState::MaxOscillators);
    // With no pitch pointer the voice plays as pitch 0 (key 60).
    float const pitch = s.pitch != nullptr ? *s.pitch : 0.0f;
    float const e = float(osc::increment(samplePeriod_, pitch, tune, in[InTune]));
    float inc[SuperOscState::MaxOscillators];
    increments(e, in[InDetune], inc);
    float const sawTarget = osc::levelLaw(mix, in[InMix]);
    float const subTarget = osc::levelLaw(sub, in[InSub]);
    // This sum is left unclamped; start only tests whether it is above 0.
    float const detuneNow = float(detune) + in[InDetune];
    // in points into state->values, so every input must be read before they are reset.
    resetInputs(state);
    if (!s.started)
        start(s, count, detuneNow);
    // Subtracting this sum each sample cancels the one-sample lag that the residuals add to each
    // saw's mean.
    float incSum = 0.0f;
    for (int j = 0; j < count; ++j)
        incSum += inc[j];

    float buffer[osc::MaxChunk];
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        s.sawLevel.begin(sawTarget, len);
        s.subLevel.begin(subTarget, len);
        for (int i = 0; i < len; ++i) {
            float const a = s.sawLevel.next(), b = s.subLevel.next();
            // current starts with the residual owed from the previous sample.
            float current = s.carry, next = 0.0f;
            float phases = 0.0f, subs = 0.0f;
            for (int j = 0; j < count; ++j) {
                float p = s.phase[j] + inc[j];
                if (p >= 0.5f) {
                    p -= 1.0f;
                    // τ is how far past the wrap the sample lies, in samples. For example, phase
                    // 0.45 with inc 0.1 gives p = −0.45 and τ = 0.05/0.1 = 0.5. The cap keeps τ
                    // below 1.
                    float const tau = std::min((p + 0.5f) / inc[j], 0.99999f);
                    // The sub flips first, so the step uses the new sign: a flip to +0.25 is a
                    // jump of 0.5, which is 2·b·0.25 scaled by the sub level. The saw's drop from
                    // +0.5 to −0.5 is a step of −a.
                    s.sub[j] = -s.sub[j];
                    wrapResidual(-a, tau, current, next);
                    wrapResidual(2.0f * b * s.sub[j], tau, current, next);
                }
                s.phase[j] = p;
                phases += p;
                subs += s.sub[j];
            }
            buffer[i] = a * (phases - incSum) + b * subs + current;
            // What is owed to the next sample outlives the chunk and the block.
            s.carry = next;
        }
        osc::addToVoice(channels, channelCount, at, buffer, len);
    }
}

void FilterSuperOsc::free(FilterState* state) {
    // Only a record this module initialised is read.
    if (state->filter != this)
        return;
    SuperOscState const& s = *oscState(state);
    // A single saw has no second phase to measure; a voice that never rendered has no phases yet.
    if (!s.started || oscillators < 2)
        return;
    endOffset_ = s.phase[0] - s.phase[1];
    haveEndOffset_ = true;
}

}  // namespace tarvo
