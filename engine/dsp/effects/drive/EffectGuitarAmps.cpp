/*
 * Runs channel 0 through one of four amplifier models at an oversampled rate and writes the result
 * to both channels. The constructor creates every model. initAudio picks the factor from the
 * sample rate, and setCurrent initialises the selected model at the oversampled period and sends
 * it all five controls. When Model changes, renderAudio switches models; otherwise it forwards
 * only changed controls. It then stuffs, filters, renders, filters and decimates in buffer_.
 */
#include "engine/dsp/effects/drive/EffectGuitarAmps.h"

#include <algorithm>

#include "engine/dsp/Bus.h"
#include "engine/dsp/effects/drive/DriveParams.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// Model letters: F, V, M and M HOT select the four amplifier models.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGuitarAmps", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Model", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "F|V|M|M HOT", nullptr},
    {"Gain", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Bass", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mid", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Treble", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Volume", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Output", "dB", -100, 0.629960525, 12, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectGuitarAmps::kCount + 1);

constexpr float OutputScale = 0.1f;
constexpr float Offset = 1e-8f;

}  // namespace

EffectGuitarAmps::EffectGuitarAmps(Module* parent) : Effect(parent) {
    amps_[ModelF] = newFender();
    amps_[ModelV] = newVox();
    amps_[ModelM] = newMarshall();
    amps_[ModelMHot] = newMarshallHotRod();
    void* const storage[] = {nullptr, &bypass, nullptr, &model, &gain, &bass, &mid, &treble, &volume, &output};
    initEffectParams(kParams, storage);
}

EffectGuitarAmps::~EffectGuitarAmps() = default;

// 44.1 or 48 kHz gives 4, 96 kHz gives 2 and 192 kHz gives 1, keeping the model near 176–192 kHz.
int EffectGuitarAmps::oversampling(float rate) {
    if (rate < 64000.0f)
        return 4;
    return rate < 128000.0f ? 2 : 1;
}

void EffectGuitarAmps::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    double const o = output;
    // The default Output of 0.63 cubes to 0.25, a gain of 0.025 after the 0.1 scale.
    outputGain_.target = float(o * o * o) * OutputScale;
}

void EffectGuitarAmps::setCurrent() {
    current_ = std::clamp(int(model), 0, Models - 1);
    GuitarAmp& amp = *amps_[current_];
    // The model runs on the oversampled clock, so it gets the host period divided by the factor.
    amp.init(samplePeriod() / float(factor_));
    double const values[Controls] = {gain, bass, mid, treble, volume};
    for (int k = 0; k < Controls; ++k) {
        sent_[k] = float(values[k]);
        amp.setParameter(k, sent_[k]);
    }
}

void EffectGuitarAmps::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 2);
    factor_ = oversampling(sampleRate());
    up_.init();
    down_.init();
    setCurrent();
}

void EffectGuitarAmps::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    // buffer_ holds 64·MaxFactor samples, so m = n·f must stay within 256.
    n = std::min(n, 64);
    if (current_ != std::clamp(int(model), 0, Models - 1)) {
        setCurrent();
    } else {
        double const values[Controls] = {gain, bass, mid, treble, volume};
        for (int k = 0; k < Controls; ++k)
            if (float(values[k]) != sent_[k]) {
                sent_[k] = float(values[k]);
                amps_[current_]->setParameter(k, sent_[k]);
            }
    }
    outputGain_.beginBlock(rampRate, firstBlock());

    int const f = factor_;
    int const m = n * f;
    // Zero-stuffing divides the level by f, the filter doubles it: f/4 brings
    // the model's input to the factor-4 level at every rate.
    float const stuffGain = float(f) / 4.0f;
    float* left = bus->channels[0];
    // Zeroing first leaves f − 1 zeros between the scaled input samples; Offset is added to each
    // input sample before scaling.
    std::fill(buffer_, buffer_ + m, 0.0f);
    for (int i = 0; i < n; ++i)
        buffer_[i * f] = (left[i] + Offset) * stuffGain;
    up_.process(buffer_, m);
    amps_[current_]->render(buffer_, m);
    down_.process(buffer_, m);
    float* right = bus->channels[1];
    for (int i = 0; i < n; ++i) {
        // Taking every f-th filtered sample decimates back to the host rate, and the output gain
        // ramp advances once per host sample.
        float const y = buffer_[i * f] * outputGain_.next();
        left[i] = y;
        right[i] = y;
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
