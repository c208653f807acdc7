/*
 * Registers the wavetable oscillator's parameters and plays the waves of a Wavetable into the
 * voice. initAudio finds the table by number and updates a stale rendering; init places a
 * WavetableOscState and takes the voice pitch. Each render acquires the table's rendering, picks
 * one wave or a pair from Wave, its input and Smooth, and halves the level length until the step
 * fits. It then walks the table, feeding every sample crossed through the StepSmoother and an
 * output stage. Every acquire made in render is matched by a release.
 */
#include "engine/dsp/filters/osc/FilterWavetableOsc.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;
constexpr uint32_t Modulatable = 2;

// "Index" shows the wave being played; it is not set from outside.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterWavetableOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Wavetable", nullptr, 0, 0, 999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Wave", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Index", nullptr, 0, 0, 9999, 0, 1, Integer, StyleStatus, nullptr, nullptr},
    {"Smooth", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Phase", "%", 0, 0, 100, Modulatable | Multiplies, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table needs one row per Index value plus the closing null-name row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterWavetableOsc::kCount + 1);

}  // namespace

FilterWavetableOsc::FilterWavetableOsc(Module* parent) : Filter(parent) {
    // The storage follows kParams row by row; the Module and ModRoutings rows have no field.
    void* const storage[] = {nullptr, &bypass, nullptr, &tune,        &wavetable,
                             &wave,   &index,  &smooth, &randomPhase, &mix};
    initParams(kParams, storage, true);
}

void FilterWavetableOsc::initAudio(Context* context, int) {
    context_ = context;
    random_.attach(this);
    // A lookup that finds nothing keeps the table already set, for example through setWavetable.
    if (Wavetable* found = Wavetable::find(this, wavetable))
        table_ = found;
    if (table_ != nullptr && table_->isStale())
        table_->update(-1);
}

void FilterWavetableOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    state->filter = this;
    resetInputs(state);
    // The fresh record has phase −1, which makes the first render choose the start phase.
    WavetableOscState* s = osc::makeState<WavetableOscState, InputCount>(state);
    s->pitch = voice->getPitch(true);
    samplePeriod_ = samplePeriod;
}

void FilterWavetableOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    Wavetable::Rendering const* r = bypass == 0 && table_ != nullptr ? table_->acquire() : nullptr;
    if (r == nullptr) {
        // acquire was called under this same condition, so it is matched here even when it
        // returned null.
        if (table_ != nullptr && bypass == 0)
            table_->release();
        resetInputs(state);
        return;
    }
    WavetableOscState& s = *oscState(state);
    float const* in = state->values;
    float const T = samplePeriod_;
    float const inc = float(std::min(osc::increment(T, s.pitch != nullptr ? *s.pitch : 0.0f, tune, in[InTune]),
                                     double(MaxIncrement)));
    float const levelTarget = osc::levelLaw(mix, in[InMix]);
    float position = float(wave) + in[InWave];
    // A non-finite position becomes 0, so the clamps and int conversions below get a number.
    if (!std::isfinite(position))
        position = 0.0f;
    // Random Phase is multiplied by its input.
    float const spread = float(randomPhase) * in[InRandomPhase];
    // in points into state->values, so every input is read before the reset.
    resetInputs(state);

    // Which waves: always inside 0…W−1.
    int const waves = r->waves;
    int e = 0;
    float fraction = 0.0f;
    if (smooth != 0 && waves >= 2) {
        // For example, W = 5 and position 0.6 give g = 2.4, e = 2 and fraction 0.4. Position 1
        // gives g = 4, e = 3 and fraction 1, the last wave alone.
        float const g = std::clamp(position, 0.0f, 1.0f) * float(waves - 1);
        e = std::min(int(g), waves - 2);
        fraction = g - float(e);
    } else {
        // For example, W = 5 and position 0.6 give wave 3; position 1 gives 5, clamped to 4.
        e = std::clamp(int(std::floor(std::clamp(position, 0.0f, 1.0f) * float(waves))), 0, waves - 1);
    }
    index = e + 1;
    display_.write(*this, context_, std::clamp(position, 0.0f, 1.0f));

    // Resolution: the longest level whose step stays at or below 64000·T.
    int length = 2 * r->harmonics;
    float step = inc * float(length);
    float const stepLimit = 64000.0f * T;
    // For example, H = 256 (length 512) and inc = 0.01 give step 5.12. At 44.1 kHz the limit is
    // about 1.451, so the loop stops at length 128 with step 1.28.
    while (step > stepLimit && length > 2) {
        // At length 4, halving once more to length 2 is refused when the halved step would still
        // be 0.9 or more; the step becomes 0.9 at length 4 instead.
        if (length == 4 && 0.5f * step >= 0.9f) {
            step = 0.9f;
            break;
        }
        length /= 2;
        step *= 0.5f;
    }
    // The masks below, j & (length − 1), wrap correctly only when length is a power of two.
    float const* a = r->level(length, e);
    // With fraction 0, b is a, so valueAt reads the single wave.
    float const* b = fraction > 0.0f ? r->level(length, e + 1) : a;
    auto valueAt = [&](int j) { return a[j] + (b[j] - a[j]) * fraction; };

    if (s.phase < 0.0f) {
        s.phase = float(random_.unit()) * 0.99f * std::clamp(spread, 0.0f, 100.0f) / 100.0f;
        // held starts at the table value under the start phase, so the first sample brings no
        // jump.
        s.held = valueAt(std::min(int(s.phase * float(length)), length - 1));
    }

    float buffer[osc::MaxChunk];
    float pos = s.phase * float(length);
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        s.level.begin(levelTarget, len);
        for (int i = 0; i < len; ++i) {
            float const level = s.level.next();
            int const from = int(pos);
            pos += step;
            int const to = int(pos);
            // Each table index passed in this sample enters as a step. For example, pos 10.3 with
            // step 1.28 reaches 11.58 and crosses 11, with τ = 0.58/1.28 ≈ 0.45.
            for (int j = from + 1; j <= to; ++j) {
                float const v = valueAt(j & (length - 1));
                float const tau = std::min((pos - float(j)) / step, 0.99999f);
                // The jump is scaled by this sample's level, so level ramps move together with the
                // table steps.
                s.smoother.step((v - s.held) * level, tau);
                s.held = v;
            }
            if (pos >= float(length))
                pos -= float(length);
            // finish returns the previous sample, finished; the output runs one sample late.
            float const y = s.smoother.finish(s.held * level);
            s.stage += 1.51f * (y - s.stage);
            buffer[i] = s.stage;
        }
        osc::addToVoice(channels, channelCount, at, buffer, len);
    }
    // The phase is stored in cycles, so the next block can pick a different length.
    s.phase = pos / float(length);
    table_->release();
}

}  // namespace tarvo
