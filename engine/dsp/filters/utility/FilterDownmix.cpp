/*
 * Mixes each voice's first eight channels into a stereo pair through sixteen gains that glide
 * toward their percent targets, one parameter row and one member per gain. `init` must run before
 * `render`, because it creates the per-voice Memory and stores the voice used for bus offsets.
 * `initAudio` supplies the context and effect host that `render` needs when To Bus is set.
 * `render` works in pieces of 64 samples: it either writes the pair over the voice's channels 0
 * and 1, or builds it in scratch arrays and adds it into the bus.
 */
#include "engine/dsp/filters/utility/FilterDownmix.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

// One row per Index entry in the same order, ended by an all-null row; the static_assert below
// checks that count.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterDownmix", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Smoothing", "ms", 0, 10, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Smooth Start", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Ch1 L", "%", -100, 100, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch1 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch2 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch2 R", "%", -100, 100, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch3 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch3 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch4 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch4 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch5 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch5 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch6 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch6 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch7 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch7 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch8 L", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"Ch8 R", "%", -100, 0, 100, 0, 1, Real, StyleMix, nullptr, nullptr},
    {"To Bus", nullptr, 0, 0, 999, 0, 1, Integer, StylePlain, "-", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterDownmix::kCount + 1);

// Per-voice state: gain holds the current gliding gains in the same order as `gains`, and `render`
// treats started == 0 as the voice's first block.
struct Memory {
    VoiceInfo* voice;
    float gain[2 * FilterDownmix::Inputs];
    int32_t started;
};
static_assert(fitsState<Memory>(FilterDownmix::InputCount));

}  // namespace

FilterDownmix::FilterDownmix(Module* parent) : Filter(parent) {
    // Indexed by Index; rows with no member (Module, ModRoutings) keep nullptr, and the loop and
    // kToBus fill the slots that the brace list leaves null.
    void* storage[kCount] = {nullptr, &bypass, nullptr, &smoothing, &smoothStart};
    for (int k = 0; k < 2 * Inputs; ++k)
        storage[kFirstGain + k] = &gains[k];
    storage[kToBus] = &toBus;
    initParams(kParams, storage, true);
}

void FilterDownmix::initAudio(Context* context, int) {
    context_ = context;
    host_ = findHost(this);
}

void FilterDownmix::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    samplePeriod_ = samplePeriod;
    resetInputs(state);
    initMemory<Memory>(state, InputCount).voice = voice;
}

// Example: Smoothing 10 ms at T = 1/44100 gives 2.27e-5 / 0.01 ≈ 0.00227 per sample; 0 ms, or any
// smoothing shorter than one sample, gives 1, an instant jump.
float FilterDownmix::glideCoefficient(double smoothingMs, float samplePeriod) {
    if (smoothingMs <= 0.0)
        return 1.0f;
    return std::min(1.0f, float(double(samplePeriod) / (smoothingMs * 0.001)));
}

void FilterDownmix::render(FilterState* state, float** channels, int n, int& channelCount) {
    // Inputs are reset before the early return so that every path clears them.
    resetInputs(state);
    if (bypass != 0 || n <= 0 || channelCount <= 0)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    // Channels past the eighth are ignored and their gains are never glided.
    int const count = std::min(channelCount, Inputs);
    float target[2 * Inputs];
    for (int k = 0; k < 2 * Inputs; ++k)
        target[k] = float(gains[k] * 0.01);
    // On the first block the gains start at their targets, or at 0 with Smooth Start on, so they
    // glide up from silence.
    if (m.started == 0) {
        for (int k = 0; k < 2 * Inputs; ++k)
            m.gain[k] = smoothStart != 0 ? 0.0f : target[k];
        m.started = 1;
    }
    bool gliding = false;
    for (int k = 0; k < 2 * count; ++k)
        gliding = gliding || m.gain[k] != target[k];
    float const c = glideCoefficient(smoothing, samplePeriod_);

    Bus* bus = nullptr;
    float busGain = 1.0f;
    // With no bus from the host, nothing is written and the voice's channels stay as they were.
    if (toBus > 0) {
        bus = host_ != nullptr ? host_->getBus(-toBus, busGain) : nullptr;
        if (bus == nullptr)
            return;
    }
    // Into the voice's channels 0 and 1, or into a scratch pair for a bus.
    float scratchLeft[64], scratchRight[64];
    // Example: n = 150 runs pieces of 64, 64 and 22 samples, matching the 64-float scratch arrays.
    for (int from = 0; from < n; from += 64) {
        int const len = std::min(64, n - from);
        float* outLeft = bus != nullptr ? scratchLeft : channels[0] + from;
        float* outRight = bus != nullptr ? scratchRight : channels[1] + from;
        for (int i = 0; i < len; ++i) {
            // Gains step once per sample only while some gain still differs from its target; after
            // every gain has snapped, no further updates happen.
            if (gliding) {
                gliding = false;
                for (int k = 0; k < 2 * count; ++k) {
                    float g = m.gain[k] + (target[k] - m.gain[k]) * c;
                    if (std::fabs(target[k] - g) < 1e-7f)
                        g = target[k];
                    m.gain[k] = g;
                    gliding = gliding || g != target[k];
                }
            }
            float l = 0.0f, r = 0.0f;
            for (int k = 0; k < count; ++k) {
                // Every input of sample i is read before outLeft[i] and outRight[i] are written,
                // so writing over channels 0 and 1 in place is sound.
                float const x = channels[k][from + i];
                l += x * m.gain[2 * k];
                r += x * m.gain[2 * k + 1];
            }
            outLeft[i] = l;
            outRight[i] = r;
        }
        if (bus != nullptr) {
            int const offset = pieceOffset(m.voice, context_) + from;
            mixIntoBus(*bus, 0, offset, scratchLeft, len, busGain, 0.0f);
            mixIntoBus(*bus, 1, offset, scratchRight, len, busGain, 0.0f);
        }
    }
    // Only the replacing path makes the voice two-channel; the bus path leaves channelCount
    // unchanged.
    if (bus == nullptr)
        channelCount = 2;
}

}  // namespace tarvo
