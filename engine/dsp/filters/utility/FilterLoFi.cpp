/*
 * Reduces sample rate and bit depth per voice. render derives a hold length from Sample Rate, the
 * voice pitch with Keytrack, and the engine rate. A fractional counter in state memory then marks
 * where each new hold starts. At each start, every channel's input is interpolated back to the
 * crossing point, optionally quantised and slew-limited against the previous held value, and
 * written with a correction split across the step. Between starts the held value repeats. The
 * counter, held values and last inputs persist across blocks. The jitter sequence is reseeded from
 * random31 each block.
 */
#include "engine/dsp/filters/utility/FilterLoFi.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/blocks/Coefficients.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterLoFi", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Sample Rate", "Hz", 250, 0.5, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Jitter", "%", 0, 0, 50, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Bit Depth", nullptr, 2, 1, 16, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Bit Bias", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Slew Rate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterLoFi::kCount + 1);

struct Memory {
    float const* pitch;
    float counter;  // samples left in the current hold
    float held[FilterLoFi::MaxChannels];
    float previousInput[FilterLoFi::MaxChannels];
};
static_assert(fitsState<Memory>(FilterLoFi::InputCount));

}  // namespace

FilterLoFi::FilterLoFi(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &sampleRate, &jitter, &keytrack, &bitDepth, &bitBias, &slewRate};
    initParams(kParams, storage, true);
}

// The host found here supplies jitter randomness. Without one, random31 falls back to the module's
// own generator.
void FilterLoFi::initAudio(Context*, int) { host_ = findHost(this); }

uint32_t FilterLoFi::random31() { return host_ != nullptr ? host_->nextRandom() : fallback_.next31(); }

void FilterLoFi::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    rate_ = 1.0f / samplePeriod;
    resetInputs(state);
    // Only the pitch pointer is kept, and it is read each block so the hold length follows pitch
    // changes. A null voice turns Keytrack off.
    initMemory<Memory>(state, InputCount).pitch = voice != nullptr ? voice->getPitch(false) : nullptr;
}

void FilterLoFi::render(FilterState* state, float** channels, int n, int& channelCount) {
    float in[InputCount];
    // The inputs are copied before resetInputs clears them.
    std::copy_n(state->values, int(InputCount), in);
    resetInputs(state);
    if (bypass != 0 || n <= 0 || channelCount <= 0)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    // Only the first MaxChannels (8) channels have held and previous-input slots. Any further
    // channels pass unchanged.
    int const count = std::min(channelCount, MaxChannels);

    // Example: Sample Rate 0.5, no input, pitch 0 at 44100 Hz gives k = −2.3026 and e^k = 0.1. The
    // hold is then 0.004·44100·0.1 = 17.64 samples, about 2500 Hz. With Keytrack, each unit of
    // pitch halves the hold.
    float exponent = -4.6051702f * (float(sampleRate) + in[InSampleRate]);
    if (keytrack != 0 && m.pitch != nullptr)
        exponent -= 0.6931472f * *m.pitch;
    // The threshold depends on k only. At 44100 Hz, k = −4.6 would give a hold of about 1.76
    // samples.
    bool const everySample = exponent <= -4.6f;
    float const hold = std::max(1.0f, 0.004f * rate_ * std::exp(exponent));

    float const depth = std::clamp(float(bitDepth) + in[InBitDepth], 0.0f, 1.0f);
    float const slew = std::clamp(float(slewRate) + in[InSlewRate], 0.0f, 1.0f);
    float const bias = std::clamp(float(bitBias) + in[InBitBias], 0.0f, 1.0f);
    // Bit Depth 0 gives 2 levels and Bit Depth 1 gives 32768. With Slew Rate 1 the sum reaches
    // 32769, so quantisation is skipped.
    float const levels = std::exp2(14.0f * depth + 1.0f);
    bool const quantise = levels + slew < 32768.99f;
    // The slew limit runs from 0.2⁴ = 0.0016 at Slew Rate 0 to 1 at Slew Rate 1.
    float const reach = std::pow(0.8f * slew + 0.2f, 4.0f);
    // floor(v·L + offset) − 1000 rounds to the nearest level with Bias 0 and floors with Bias 1.
    // Example for v·L = 2.7: Bias 0 gives 3, Bias 1 gives 2.
    float const offset = 1000.5f - 0.5f * bias;

    float const j0 = float(jitter) + in[InJitter];
    float const j = std::min(j0 * j0, 1.0f);
    // A random value scaled into [0, 1) seeds the logistic sequence. It is drawn only when jitter
    // is active.
    float lambda = j > 0.0f ? float(random31()) * (1.0f / 2147483648.0f) : 0.0f;

    for (int i = 0; i < n; ++i) {
        float phi = 0.0f;
        bool step = everySample;
        if (!everySample) {
            m.counter -= 1.0f;
            if (m.counter <= 0.0f) {
                step = true;
                // φ is how far past zero the counter went. A counter of 0.3 becomes −0.7, so φ =
                // 0.7. φ is capped just below 1.
                phi = std::min(-m.counter, 0.999999f);
                float length = hold;
                if (j > 0.0f) {
                    lambda = 3.9995f * lambda * (1.0f - lambda);
                    length -= j * hold * lambda;
                }
                // Adding to the counter, rather than setting it, keeps the fractional remainder.
                // This way a non-integer hold such as 17.64 averages out correctly. A jittered
                // hold never drops below one sample.
                m.counter += std::max(length, 1.0f);
            }
        }
        for (int c = 0; c < count; ++c) {
            float* x = channels[c];
            float const now = x[i];
            if (step) {
                // The held value is the input moved back by φ toward the previous sample, which
                // estimates the signal at the crossing point.
                float value = now - phi * (now - m.previousInput[c]);
                if (quantise) {
                    value = (std::floor(value * levels + offset) - 1000.0f) / levels;
                    // Each new held value stays within the slew reach of the previous one.
                    value = std::clamp(value, m.held[c] - reach, m.held[c] + reach);
                }
                // The factor 0.25·(φ² − φ) is zero at φ = 0, so steps on every sample get no
                // correction. At φ = 0.5 it is −0.0625 times the step.
                float const correction = 0.25f * (phi * phi - phi) * (value - m.held[c]);
                m.held[c] = value;
                x[i] = value + correction;
                // On a block's first sample the previous sample has already been output, so only
                // this half of the correction is applied.
                if (i > 0)
                    x[i - 1] -= correction;
            } else {
                x[i] = m.held[c];
            }
            // The previous input is updated on every sample, even while holding, so the
            // interpolation uses the true preceding input.
            m.previousInput[c] = now;
        }
    }
    for (int c = 0; c < count; ++c)
        flush(m.held[c]);
}

}  // namespace tarvo
