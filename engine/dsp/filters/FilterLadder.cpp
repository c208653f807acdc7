/*
 * Renders a four-stage ladder filter for each voice. Once per block, render turns cutoff and
 * resonance, each plus its modulation input, into a stage coefficient and a non-positive feedback
 * gain, ramps both from the previous block's values, and runs runLadder over channels 0 and 1. For
 * each sample, runLadder makes two half-steps through runStages, splitting the input and the
 * saturated, high-passed feedback across all-pass branches, then picks an output tap by mode. The
 * per-voice LadderMemory lives inside the FilterState and is zeroed by init. Its started flag
 * triggers first-block setup, including random seeding through randomBipolar, which uses the host
 * that initAudio found.
 */
#include "engine/dsp/filters/FilterLadder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/dsp/filters/FilterMemory.h"
#include "engine/model/Param.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;  // a routing change re-runs audio initialisation

// One row per Index entry, in order, plus an end row with a null name; the static_assert checks
// the count.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLadder", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Cutoff", "Hz", 20, 0.549, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Resonance", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Reso Low Cut", "Hz", 0, 20, 1000, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mode", nullptr, 0, 5, 5, 0, 1, Integer, StylePlain, "HP|BP|LP6|LP12|LP18|LP24", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterLadder::kCount + 1);

constexpr float InputBranch = HalfBandPair::A;     // 0.208
constexpr float FeedbackBranch = HalfBandPair::B;  // 0.682
// Equals saturate(0): z = |0.55| - |-0.45| = 0.1, and 2·0.1 - 0.1·0.1 = 0.19. The feedback
// high-pass state starts here, so with zero gain fb = 0.19 - 0.19 = 0 from the first sample.
constexpr float ClipperRest = 0.19f;               // sat(0)
constexpr float SeedThreshold = 0.85f;

struct LadderChannel {
    float y[4];
    float hp;  // the feedback high-pass: the clipper's slow part
    AllPassBranch inputEarly, inputLate, feedbackEarly, feedbackLate;
    float feedbackPrev;  // N of the previous sample's second half-step
};

struct LadderMemory {
    float started;
    float stage;     // e, as used last
    float feedback;  // F, as used last (negative)
    LadderChannel channel[2];
};

// Asymmetric soft clipper: 2u + 0.1 clipped to +-1, then 2z - |z|z.
inline float saturate(float u) {
    float const z = std::fabs(u + 0.55f) - std::fabs(u - 0.45f);
    return 2.0f * z - std::fabs(z) * z;
}

// Four one-poles in series, each moved toward its predecessor by the fraction e; they update in
// order, so each stage sees the value its predecessor has just taken.
inline void runStages(LadderChannel& ch, float input, float e) {
    ch.y[0] += e * (input - ch.y[0]);
    ch.y[1] += e * (ch.y[0] - ch.y[1]);
    ch.y[2] += e * (ch.y[1] - ch.y[2]);
    ch.y[3] += e * (ch.y[2] - ch.y[3]);
}

struct LadderBlock {
    float stage, feedback;          // values used last
    float stageStep, feedbackStep;  // per sample, for `rampLength` samples
    int rampLength;
    float highPass;
    float inputFeedback;  // L: 0 in HP mode, else 2
    int mode;
};

// Both channels in one loop when stereo, so their chains overlap in time.
template <int Channels>
void runLadder(LadderChannel* state, float** io, int n, LadderBlock const& k) {
    LadderChannel ch[Channels];
    for (int c = 0; c < Channels; ++c)
        ch[c] = state[c];
    float stage = k.stage;
    float gain = k.feedback;
    for (int i = 0; i < n; ++i) {
        // The coefficients move only during the first rampLength samples and then hold; render
        // adds the same number of steps to its stored values, so the next block starts where this
        // one ended.
        if (i < k.rampLength) {
            stage += k.stageStep;
            gain += k.feedbackStep;
        }
        for (int c = 0; c < Channels; ++c) {
            LadderChannel& s = ch[c];
            float const x = io[c][i] + 1e-8f;
            // First half-step: input and feedback.
            float const fb = saturate((s.y[3] - k.inputFeedback * x) * gain) - s.hp;
            s.hp += k.highPass * fb;
            float const a = x + fb;
            // First half-step: this sample's x + fb goes through the InputBranch all-pass, and the
            // previous sample's second-half feedback goes through the FeedbackBranch one.
            runStages(s, s.inputEarly.process(a, InputBranch) + s.feedbackLate.process(s.feedbackPrev, FeedbackBranch),
                      stage);
            // Second half-step: feedback only.
            float const nf = saturate(s.y[3] * gain) - s.hp;
            s.hp += k.highPass * nf;
            float const lateInput = s.inputLate.process(a, FeedbackBranch) + s.feedbackEarly.process(nf, InputBranch);
            runStages(s, lateInput, stage);
            s.feedbackPrev = nf;
            float out;
            switch (k.mode) {
                case FilterLadder::ModeHP: out = lateInput - s.y[0] - s.y[1] + s.y[2]; break;
                case FilterLadder::ModeBP: out = 3.0f * (2.0f * s.y[2] - s.y[1] - s.y[3]); break;
                case FilterLadder::ModeLP6: out = s.y[0]; break;
                case FilterLadder::ModeLP12: out = s.y[1]; break;
                case FilterLadder::ModeLP18: out = s.y[2]; break;
                default: out = s.y[3]; break;
            }
            io[c][i] = out;
        }
    }
    for (int c = 0; c < Channels; ++c) {
        for (float& y : ch[c].y)
            flush(y);
        flush(ch[c].inputEarly.s);
        flush(ch[c].inputLate.s);
        flush(ch[c].feedbackEarly.s);
        flush(ch[c].feedbackLate.s);
        flush(ch[c].feedbackPrev);
        state[c] = ch[c];
    }
}

}  // namespace

FilterLadder::FilterLadder(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &cutoff, &resonance, &resoLowCut, &mode};
    initParams(kParams, storage, true);
}

// Takes the nearest ancestor that is an IEffectHost; when there is none, host_ stays null and
// randomBipolar falls back to ownRandom_.
void FilterLadder::initAudio(Context*, int) {
    host_ = nullptr;
    for (Module* m = getParent(); m != nullptr && host_ == nullptr; m = m->getParent())
        host_ = dynamic_cast<IEffectHost*>(m);
}

float FilterLadder::randomBipolar() {
    if (host_ != nullptr)
        return tarvo::randomBipolar(*host_);
    // Xorshift with shifts 13, 17 and 5, so the nonzero seed never reaches 0. The top 31 bits
    // times 2^-30, minus 1, give -1 for 0 and just under 1 for the largest value.
    ownRandom_ ^= ownRandom_ << 13;
    ownRandom_ ^= ownRandom_ >> 17;
    ownRandom_ ^= ownRandom_ << 5;
    return float(double(ownRandom_ >> 1) * (1.0 / 1073741824.0) - 1.0);
}

void FilterLadder::init(FilterState* state, VoiceInfo*, float samplePeriod) {
    clearFilterState(*this, state);
    samplePeriod_ = samplePeriod;
}

void FilterLadder::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    if (bypass != 0 || n <= 0) {
        resetInputs(state);
        return;
    }
    LadderMemory& mem = filterMemory<LadderMemory, InputCount>(state);

    double const f = cutoffHz(cutoff + in[InputCutoff]);
    // b is half of f·T because each sample makes two half-steps. Example: 1 kHz at 44.1 kHz gives
    // b ≈ 0.01134 and e ≈ 0.0696; the clamp at 0.181 keeps e at about 1 at most.
    float const b = float(std::clamp(f * samplePeriod_ * 0.5, 0.0, 0.181));
    float const e = (50.0f * b * b - 13.2f * b + 2.0f * std::numbers::pi_v<float>) * b;
    float const rho = std::clamp(float(resonance) + in[InputResonance], 0.0f, 1.0f);
    // Both lines give -0.1977 at e = 0.853333, so the switch has no jump, and u stays negative
    // over the clamped range of e.
    float const u = e < 0.853333f ? 0.55f * e - 0.667f : 0.4f * e - 0.539f;
    // With rho = 0, v is 0 and so is the feedback. With rho = 1 and a low cutoff, v ≈ -0.648 lies
    // above u ≈ -0.667, so v is chosen.
    float const v = ((-180.0f * b * b + 86.8f * b + 7.4f) * 0.162f * b - 0.648f) * rho;
    float const feedback = std::max(u, v);

    if (mem.started == 0.0f) {
        mem.started = 1.0f;
        mem.stage = e;
        mem.feedback = feedback;
        for (LadderChannel& ch : mem.channel) {
            ch.hp = ClipperRest;
            if (rho > SeedThreshold) {
                float const seed = (rho - SeedThreshold) * (rho - SeedThreshold) * 6.0f * randomBipolar();
                ch.y[0] = seed;
                ch.y[1] = -seed;
                ch.y[2] = seed;
                ch.y[3] = -seed;
            }
        }
    }
    // The steps reach the target after 64 samples. A shorter block goes only part of the way, and
    // the next block computes its step from the point reached.
    float const stageStep = (e - mem.stage) / 64.0f;
    float const feedbackStep = (feedback - mem.feedback) / 64.0f;
    int const rampLength = std::min(n, 64);
    float const highPass = float(1.56 * resoLowCut * samplePeriod_);
    float const inputFeedback = mode == ModeHP ? 0.0f : 2.0f;

    LadderBlock const block{mem.stage, mem.feedback, stageStep, feedbackStep, rampLength, highPass, inputFeedback, mode};
    // Two channels at most (one pair).
    forChannelPairs(std::min(channelCount, 2), [&](auto pair, int first) {
        runLadder<decltype(pair)::value>(mem.channel + first, channels + first, n, block);
    });
    mem.stage += stageStep * float(rampLength);
    mem.feedback += feedbackStep * float(rampLength);
    resetInputs(state);
}

}  // namespace tarvo
