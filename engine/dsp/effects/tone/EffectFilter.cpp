/*
 * Runs one resonant filter over channels 0 and 1. A parameter change sets one flag; the next block
 * recomputes the glide targets in applyCutoff, and every block moves the glides before filtering
 * with their current values. The clamped mode picks either the all-pass split or the
 * state-variable filter, and a mode change clears the states the new mode takes over. initAudio
 * has to run first: it sets the targets, snaps the glides and marks the mode as unknown.
 */
#include "engine/dsp/effects/tone/EffectFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/Bus.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Both tables come from this one macro, so they differ only in the type name.
#define TESK_FILTER_TABLE(typeName)                                                                             \
    {                                                                                                           \
        {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, typeName, nullptr},                              \
        {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},                            \
        {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr}, \
        {"Mode", nullptr, 0, 0, 5, 0, 1, Integer, StylePlain, "LP12|LP24|LP+|BP6|HP12|HP+", nullptr},           \
        {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},                   \
        {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},                      \
        {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},                            \
    }

constexpr Param kFilterParams[] = TESK_FILTER_TABLE("EffectFilter");
// The same layout under the vocoder's type name.
constexpr Param kVocoderParams[] = TESK_FILTER_TABLE("EffectVocoder");
#undef TESK_FILTER_TABLE
// One row per Index value plus the all-null terminator.
static_assert(sizeof(kFilterParams) / sizeof(kFilterParams[0]) == EffectFilter::kCount + 1);

constexpr float Offset = 1e-8f;

void flushSplit(AllPassSplit& s) {
    for (float* state : {&s.a.x1, &s.a.x2, &s.a.y1, &s.a.y2, &s.b.x1, &s.b.x2, &s.b.y1, &s.b.y2, &s.bTail.u1,
                         &s.bTail.y1})
        flush(*state);
}

}  // namespace

EffectFilter::EffectFilter(Module* parent, bool vocoder) : Effect(parent) {
    // Same order as the table rows; null where a row has no member here.
    void* const storage[] = {nullptr, &bypass, nullptr, &mode, &cutoff, &resonance};
    initEffectParams(vocoder ? kVocoderParams : kFilterParams, storage);
}

Module* EffectFilter::create(Module* parent, char const* typeName) {
    // Any name but exactly "EffectVocoder", null included, gives the filter table.
    return new EffectFilter(parent, typeName != nullptr && std::strcmp(typeName, "EffectVocoder") == 0);
}

void EffectFilter::applyCutoff() {
    // Cutoff in cycles per sample: a 25 kHz cutoff at 48 kHz gives fT ≈ 0.52, capped to 0.49 for
    // the all-pass while the angle becomes about 1.64.
    double const fT = cutoffHz(cutoff) * samplePeriod();
    allPassFreq_.target = float(std::min(fT, AllPassLimit));
    angle_.target = float(std::numbers::pi * fT);
    resonance_.target = float(resonance);
}

void EffectFilter::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 2);
    // Cleared because applyCutoff runs right here.
    changed_.store(false);
    applyCutoff();
    allPassFreq_.jump();
    angle_.jump();
    resonance_.jump();
    // No previous mode makes the first block clear the states of whichever mode it runs.
    previousMode_ = NoMode;
}

void EffectFilter::flushStates() {
    for (int c = 0; c < 2; ++c) {
        flush(svf_[c].s1);
        flush(svf_[c].s2);
        flush(y1_[c]);
        flush(y2_[c]);
        flushSplit(split_[c]);
    }
}

void EffectFilter::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    if (changed_.exchange(false, std::memory_order_acq_rel))
        applyCutoff();
    if (firstBlock()) {
        allPassFreq_.jump();
        angle_.jump();
        resonance_.jump();
    }
    float const amount = float(n) * rampRate;
    allPassFreq_.move(amount);
    angle_.move(amount);
    resonance_.move(amount);

    // Out-of-range values fall back to LP12 or HP+.
    int const m = std::clamp<int>(mode, 0, ModeCount - 1);
    // From NoMode or LP+ into HP12 the filter states reset, while LP12 to HP12 keeps them; LP12
    // into LP+ resets the splits, while LP+ to HP+ keeps them running.
    if (m != previousMode_) {
        bool const intoStateVariable = isStateVariable(m);
        for (int c = 0; c < 2; ++c) {
            if (intoStateVariable && !isStateVariable(previousMode_))
                svf_[c].reset();
            if (m == LP24)
                y1_[c] = y2_[c] = 0.0f;
            if (!intoStateVariable && previousMode_ != LPPlus && previousMode_ != HPPlus)
                split_[c].reset();
        }
        previousMode_ = m;
    }

    if (m == LPPlus || m == HPPlus) {
        for (int c = 0; c < 2; ++c) {
            AllPassSplit& split = split_[c];
            split.setFrequency(allPassFreq_.current);
            float* x = bus->channels[c];
            for (int i = 0; i < n; ++i) {
                float lowPart = 0.0f, highPart = 0.0f;
                split.split(x[i] + Offset, lowPart, highPart);
                x[i] = 0.5f * (m == LPPlus ? lowPart : highPart);
            }
        }
    } else {
        float const angle = angle_.current;
        SvfCoefficients coefficients;
        coefficients.set(svfG(angle), dampingFromResonance(resonance_.current));
        // The polynomial reaches 1 at 1.4 (1.4 − 0.204081 · 1.96 ≈ 1), so the cap joins it without
        // a step; an angle of 0.1 gives 0.098.
        float const a = angle >= 1.4f ? 1.0f : angle - 0.204081f * angle * angle;
        for (int c = 0; c < 2; ++c) {
            // A local copy per channel, written back after the loop.
            SvfState s = svf_[c];
            float* x = bus->channels[c];
            switch (m) {
            case LP12:
                for (int i = 0; i < n; ++i)
                    x[i] = s.step(x[i], coefficients).low;
                break;
            case LP24: {
                float y1 = y1_[c], y2 = y2_[c];
                for (int i = 0; i < n; ++i) {
                    y1 += a * (s.step(x[i], coefficients).low - y1);
                    y2 += a * (y1 - y2);
                    x[i] = y2;
                }
                y1_[c] = y1;
                y2_[c] = y2;
                break;
            }
            case BP6:
                for (int i = 0; i < n; ++i)
                    x[i] = s.step(x[i], coefficients).band;
                break;
            // LP+ and HP+ take the other branch, so this is HP12 only.
            default:  // HP12
                for (int i = 0; i < n; ++i)
                    x[i] = s.step(x[i], coefficients).high;
                break;
            }
            svf_[c] = s;
        }
    }
    // Flushes every state, including those of the modes not running.
    flushStates();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
