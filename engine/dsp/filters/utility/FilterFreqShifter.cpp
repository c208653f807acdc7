/*
 * Shifts the first two channels in frequency. Each channel runs through a HilbertPair to get a
 * pair of quadrature signals, and these are combined with a shared QuadratureOscillator's sine and
 * cosine into one sideband. The previous shifted sample feeds back into the input, and Mix
 * crossfades dry to shifted. In the split modes the right channel's sine term is negated, so the
 * two channels shift in opposite directions.
 */
#include "engine/dsp/filters/utility/FilterFreqShifter.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/blocks/FrequencyShifter.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterFreqShifter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Up|Down|Up/Down|Down/Up", nullptr},
    {"Range", "Hz", 0.05, 0.6, 5000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Depth", "%", -100, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterFreqShifter::kCount + 1);

struct Memory {
    float const* pitch;
    QuadratureOscillator oscillator;
    HilbertPair pair[2];
    Glide64 mix;
    Glide64 feedback;
    float previous[2];  // last shifted output per channel, for the feedback
};
static_assert(fitsState<Memory>(FilterFreqShifter::InputCount));

}  // namespace

FilterFreqShifter::FilterFreqShifter(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &mode, &range, &keytrack, &depth, &feedback, &mix};
    initParams(kParams, storage, true);
}

double FilterFreqShifter::shiftHz(double m) { return m >= 1.0 ? 5000.0 : 0.05 * std::exp(11.512925 * m); }

void FilterFreqShifter::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    samplePeriod_ = samplePeriod;
    resetInputs(state);
    Memory& memory = initMemory<Memory>(state, InputCount);
    memory.pitch = voice != nullptr ? voice->getPitch(false) : nullptr;
    memory.oscillator.reset();
}

void FilterFreqShifter::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    if (bypass != 0 || n <= 0 || channelCount <= 0) {
        resetInputs(state);
        return;
    }
    Memory& memory = stateMemory<Memory>(state, InputCount);
    bool const split = mode == UpDown || mode == DownUp;
    // A mono voice is copied to a second channel so that the split modes can shift each copy in
    // its own direction.
    if (split && channelCount == 1) {
        std::copy_n(channels[0], n, channels[1]);
        channelCount = 2;
    }
    double m = range + in[InRange];
    if (keytrack != 0 && memory.pitch != nullptr)
        m += 0.0602 * double(*memory.pitch);
    double const direction = mode == Up || mode == UpDown ? 1.0 : -1.0;
    // Depth 0.5 gives no shift and 0 or 1 gives full shift downward or upward; the input counts
    // twice over the same span.
    double const d = std::clamp(2.0 * depth - 1.0 + 2.0 * in[InDepth], -1.0, 1.0);
    // Cycles per sample, signed: 100 Hz at T = 1/44100 with full depth upward is about 0.00227.
    double const step = shiftStep(shiftHz(m) * direction * d * samplePeriod_);
    memory.mix.begin(std::clamp(float(mix) * in[InMix], 0.0f, 1.0f));
    // Feedback 0…1 becomes a loop gain of 0…0.5.
    memory.feedback.begin(std::clamp(float(feedback + in[InFeedback]) * 0.5f, 0.0f, 0.5f));

    int const shifted = std::min(channelCount, 2);
    float* left = channels[0];
    float* right = shifted > 1 ? channels[1] : nullptr;
    float const secondSign = split ? -1.0f : 1.0f;
    for (int i = 0; i < n; ++i) {
        float const s = float(memory.oscillator.advance(step));
        float const c = float(memory.oscillator.co);
        float const w = memory.mix.next();
        float const fb = memory.feedback.next();
        float a, b;
        float const x0 = left[i];
        memory.pair[0].process(x0 + fb * memory.previous[0], a, b);
        // a·c + b·s keeps one sideband; the sign of the step and secondSign choose which way it
        // moves.
        memory.previous[0] = a * c + b * s;
        left[i] = x0 + (memory.previous[0] - x0) * w;
        if (right != nullptr) {
            float const x1 = right[i];
            memory.pair[1].process(x1 + fb * memory.previous[1], a, b);
            memory.previous[1] = a * c + secondSign * b * s;
            right[i] = x1 + (memory.previous[1] - x1) * w;
        }
    }
    // The filter states and feedback samples are flushed once per block rather than per sample.
    for (HilbertPair& pair : memory.pair)
        pair.flush();
    for (float& p : memory.previous)
        flush(p);
    resetInputs(state);
}

}  // namespace tarvo
