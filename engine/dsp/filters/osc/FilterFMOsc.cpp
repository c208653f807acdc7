/*
 * Renders a four-operator phase-modulation oscillator into a voice. The constructor binds the
 * parameter rows to the fields, initAudio resolves the optional wavetable and init builds the
 * per-voice FMOscState inside the FilterState. render first turns settings and modulation inputs
 * into per-block increments, damped level targets and wave shapes. Per sample it computes each
 * operator's wave, routes operators 2–4 to the output or into another operator's phase, and adds
 * operator 4's self-feedback. Phases, modulation history, level ramps and the DC tracker persist
 * in the voice state, so init must run before the first render of each voice.
 */
#include "engine/dsp/filters/osc/FilterFMOsc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;
constexpr uint32_t Modulatable = 2;

// Operator rows follow the grouped layout: the switches, ratios, waves and
// levels of operators 2 to 4 sit together, then the routing of each.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterFMOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "semi", -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"HF Damping", nullptr, 24, 72, 108, 0, 1, Integer, StyleNote, nullptr, nullptr},
    {"Wavetable", nullptr, -1, -1, 999, 0, 1, Integer, StylePlain, "-", nullptr},
    {"Op1", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op1 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op1 Level", "dB", -100, 0.6935, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op2", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op3", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op4", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Op2 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op3 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op4 Ratio", nullptr, 0, 1, 32, Modulatable, 1, Real, StyleMix, nullptr, nullptr},
    {"Op2 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op3 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op4 Wave", nullptr, 1, 1, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Op2 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op3 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op4 Level", "dB", -100, 0, 9.54, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Op2 Dest", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Out|Op1", nullptr},
    {"Op3 Dest", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Out|Op1|Op2", nullptr},
    {"Op4 Feedback", "%", 0, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Op4 Dest", nullptr, 0, 3, 3, 0, 1, Integer, StylePlain, "Out|Op1|Op2|Op3", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Keeps the table in step with the Index enum: one row per index below kCount, plus the
// terminating row with a null name.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterFMOsc::kCount + 1);

}  // namespace

FilterFMOsc::FilterFMOsc(Module* parent) : Filter(parent) {
    // Indexed like kParams: the rows with no field (Module, ModRoutings) get nullptr, and the
    // grouped operator rows point at matching array elements, e.g. row kOp2Ratio at ratio[0] and
    // row kOp4Dest at dest[2].
    void* const storage[] = {nullptr,    &bypass,    nullptr,    &tune,      &hfDamping, &wavetable, &on[0],
                             &wave[0],   &level[0],  &on[1],     &on[2],     &on[3],     &ratio[0],  &ratio[1],
                             &ratio[2],  &wave[1],   &wave[2],   &wave[3],   &level[1],  &level[2],  &level[3],
                             &dest[0],   &dest[1],   &feedback,  &dest[2]};
    initParams(kParams, storage, true);
}

void FilterFMOsc::initAudio(Context*, int) {
    // table_ is replaced only when a table with that number is found, so a table set through
    // setWavetable survives a failed lookup.
    if (wavetable >= 0)
        if (Wavetable* found = Wavetable::find(this, wavetable))
            table_ = found;
    // A stale table is rebuilt here on the message thread, so render only acquires an up-to-date
    // one.
    if (table_ != nullptr && table_->isStale())
        table_->update(-1);
}

void FilterFMOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    state->filter = this;
    resetInputs(state);
    // Each voice gets its own phases and ramps; samplePeriod_ is one field shared by every voice
    // of the module.
    FMOscState* s = osc::makeState<FMOscState, InputCount>(state);
    s->pitch = voice->getPitch(true);
    samplePeriod_ = samplePeriod;
}

void FilterFMOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    // Bypassed: the inputs are still cleared, and nothing is added to the voice.
    if (bypass != 0) {
        resetInputs(state);
        return;
    }
    FMOscState& s = *oscState(state);
    float const* in = state->values;
    double const T = samplePeriod_;
    // Phase is in cycles, so the 0.5 cap is half the sample rate; without a pitch pointer the
    // voice pitch counts as 0.
    double const base = std::min(osc::increment(T, s.pitch != nullptr ? *s.pitch : 0.0f, tune, in[InTune]),
                                 double(MaxIncrement));
    float inc[4];
    inc[0] = float(base);
    // Clamped to 0…MaxIncrement, so a negative ratio input can stop an operator but never run it
    // backwards; e.g. ratio 2, input 0.5, base 0.01 gives 0.03.
    for (int k = 1; k < 4; ++k)
        inc[k] = float(std::clamp(ratio[k - 1] * (1.0 + double(in[InOp2Ratio + k - 1])) * base, 0.0, double(MaxIncrement)));

    // Above the damping frequency the modulators shrink with the carrier's frequency.
    double const dampingHz = 8.1758 * std::exp2(double(hfDamping) / 12.0);
    double const carrierHz = base / T;
    // With the default note 72 the damping frequency is about 523 Hz, so a 1046.5 Hz carrier gives
    // damping 0.5; at or below it the factor is 1.
    float const damping = carrierHz > dampingHz ? float(dampingHz / carrierHz) : 1.0f;
    float const levelInputs[4] = {in[InOp1Level], in[InOp2Level], in[InOp3Level], in[InOp4Level]};
    float targets[4];
    float shapes[4];
    for (int k = 0; k < 4; ++k) {
        float const x = float(level[k]);
        // Cubic law times the multiplicative input; an off operator targets 0, so its level ramps
        // out over the block.
        float const l = on[k] != 0 ? LevelScale * x * x * x * levelInputs[k] : 0.0f;
        // Only operators 2–4 are damped, and negative inputs cannot flip an operator's sign.
        targets[k] = std::max(0.0f, k == 0 ? l : l * damping);
        // Wave 50 gives a = 0.5 and lowers the cubic constant by 0.125; Wave 100 and above lower
        // it by the full 0.5.
        float const a = std::min(float(wave[k]) / 100.0f, 1.0f);
        shapes[k] = -0.5f * a * a + osc::PolySineCubic;
    }
    // With a wavetable each operator reads one of its waves at full length.
    Wavetable* const source = wavetable >= 0 ? table_ : nullptr;
    // source is kept so the object acquired here is the one released at the end of render.
    Wavetable::Rendering const* table = source != nullptr ? source->acquire() : nullptr;
    float const* waves[4] = {};
    int length = 0;
    if (table != nullptr) {
        // Each wave holds 2·harmonics samples; the 1-based wave number is clamped to the table's
        // count before indexing.
        length = 2 * table->harmonics;
        for (int k = 0; k < 4; ++k)
            waves[k] = table->level(length, std::clamp(int(wave[k]), 1, table->waves) - 1);
    }
    // First render only: reading a table starts every phase at 0, otherwise the 0.25 start from
    // FMOscState stays.
    if (!s.started) {
        if (table != nullptr)
            for (float& p : s.phase)
                p = 0.0f;
        s.started = true;
    }
    float const fb = float(feedback);
    // Squared, so Feedback 50 gives 2500·0.0039 = 9.75.
    float const feedbackTarget = fb * fb * FeedbackScale;
    // All inputs are read above this point; later code uses only the local copies.
    resetInputs(state);

    // Where each modulator goes: 0 the output, 1..3 operators 1..3.
    int const targetsOf[3] = {std::clamp(int(dest[0]), 0, 1), std::clamp(int(dest[1]), 0, 2),
                              std::clamp(int(dest[2]), 0, 3)};
    // One-pole coefficient of the 30 Hz DC tracker, about 0.00427 at 44.1 kHz.
    float const dcCoef = float(2.0 * std::numbers::pi * 30.0 * T);

    float buffer[osc::MaxChunk];
    // Work in chunks of osc::MaxChunk so the stack buffer fits; the ramps restart toward the same
    // targets in each chunk.
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        for (int k = 0; k < 4; ++k)
            s.level[k].begin(targets[k], len);
        s.feedback.begin(feedbackTarget, len);
        for (int i = 0; i < len; ++i) {
            float w[4], y[4];
            for (int k = 0; k < 4; ++k) {
                // The table is read at the sample under the phase, no interpolation, with the
                // index kept below length.
                w[k] = table != nullptr
                           ? waves[k][std::min(int(s.phase[k] * float(length)), length - 1)] * osc::PolySinePeak
                           : osc::polySine(osc::foldPhase(s.phase[k]), shapes[k]);
                y[k] = s.level[k].next() * w[k];
            }
            float const f = s.feedback.next();
            float out = y[0];
            // Operator 4 modulates itself with the sum of its current and previous unscaled wave,
            // times the ramped feedback.
            float mod[4] = {0.0f, 0.0f, 0.0f, f * (w[3] + s.lastWave4)};
            // dest 0 sends a modulator to the output; 1…3 add it to that operator's modulation for
            // the next sample.
            for (int k = 1; k < 4; ++k) {
                if (targetsOf[k - 1] == 0)
                    out += y[k];
                else
                    mod[targetsOf[k - 1] - 1] += y[k];
            }
            s.lastWave4 = w[3];
            for (int k = 0; k < 4; ++k) {
                // Only the change in modulation since the last sample is added, so the phase
                // carries the modulation's current value; a constant 0.1 shifts the phase once, by
                // 0.1.
                float p = s.phase[k] + inc[k] + (mod[k] - s.modulation[k]);
                // Wraps the phase back into [0, 1).
                s.phase[k] = p - osc::floorSmall(p);
                s.modulation[k] = mod[k];
            }
            // The output is the input minus the tracked DC, and the tracker moves a dcCoef share
            // toward the input.
            float const o = out - s.dc;
            s.dc += dcCoef * o;
            buffer[i] = o;
        }
        osc::addToVoice(channels, channelCount, at, buffer, len);
    }
    flush(s.dc);
    // Matches the acquire above; no rendering is kept across blocks.
    if (source != nullptr)
        source->release();
}

}  // namespace tarvo
