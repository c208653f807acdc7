/*
 * Per channel, the part below the High Bypass split is driven through input gain, pre-emphasis
 * shelves, a clip-and-cubic shaper, matching de-emphasis shelves and output gain; the part above
 * the split is added back unchanged. Setters turn the public fields into ramp targets, shelf
 * amounts and coefficients. initAudio calls every setter because the coefficients depend on the
 * sample period. renderAudio steps separate copies of the four ramps for each channel, so both
 * channels see identical gains.
 */
#include "engine/dsp/effects/drive/EffectSaturation.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/effects/drive/DriveParams.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectSaturation", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Thresh", "dB", -24, 0.5, 0, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Drive", "dB", 0, 0, 40, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Low Drive", "dB", -12, 0.5, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Drive", "dB", -12, 0.5, 12, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Density", "%", -100, 0.75, 100, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"High Bypass", "Hz", 40, 0.5, 16000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectSaturation::kCount + 1);

constexpr double ThreshSpan = 2.7631;     // ln of 24 dB
constexpr double DriveSpan = 4.60517;     // ln of 40 dB
constexpr double HighBypassSpan = 5.9915;  // ln 400: 40 Hz … 16 kHz
constexpr double LowCorner = 1000.0;
constexpr double HighCorner = 8000.0;
// Density and the split glide by this share of the parameter ramp per block.
constexpr float SlowGlide = 0.3f;
constexpr float Offset = 1e-8f;

}  // namespace

EffectSaturation::EffectSaturation(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &thresh, &drive, &lowDrive, &highDrive, &density, &highBypass};
    initEffectParams(kParams, storage);
}

// Thresh, Drive, Density and every index not listed, including Bypass, fall through to setGains.
void EffectSaturation::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    switch (index) {
    case kLowDrive: setLow(); break;
    case kHighDrive: setHigh(); break;
    case kHighBypass: setHighThru(); break;
    default: setGains(); break;
    }
}

void EffectSaturation::setGains() {
    double const t = std::exp(ThreshSpan * (thresh - 1.0));
    // Default thresh 0.5 and drive 0 give an input gain of about 1.99 and an output gain of 0.251;
    // drive 1 multiplies the input gain by 100.
    inputGain_.target = float(0.5 * std::exp(DriveSpan * drive) / t);
    outputGain_.target = float(t);
    densityTarget_ = float(density) + Offset;
}

void EffectSaturation::setLow() {
    double const T = samplePeriod();
    // At the default lowDrive 0.5, a = e^−1 ≈ 0.368: the pre amount is −0.316, the post amount
    // 0.859 and the post corner 368 Hz. At lowDrive 1, a reaches 1 and both amounts are 0.
    double const a = std::exp(2.0 * lowDrive - 2.0);
    lowPreAmount_ = float((a - 1.0) / 2.0);
    lowPostAmount_ = float(0.5 / a - 0.5);
    lowPreCoef_ = mu(LowCorner * T);
    lowPostCoef_ = mu(LowCorner * a * T);
}

void EffectSaturation::setHigh() {
    double const T = samplePeriod();
    // At highDrive 0.5, b ≈ 0.368 gives a pre lift of 0.859 and a post corner near 2.94 kHz.
    double const b = std::exp(-2.0 * highDrive);
    highPreAmount_.target = float(0.5 / b - 0.5);
    highPostGain_.target = float(b);
    highPreCoef_ = mu(HighCorner * T);
    highPostCoef_ = mu(HighCorner * b * T);
}

void EffectSaturation::setHighThru() {
    // 40·400^x spans 40 Hz to 16 kHz; the default 0.5 gives 800 Hz.
    splitTarget_ = mu(40.0 * std::exp(HighBypassSpan * highBypass) * samplePeriod());
}

void EffectSaturation::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    for (Channel& c : channels_)
        c = Channel{};
    setGains();
    setLow();
    setHigh();
    setHighThru();
}

void EffectSaturation::renderAudio(Bus* bus, int n) {
    if (openBlock(bus, n) == Block::Idle)
        return;
    bool const snap = firstBlock();
    inputGain_.beginBlock(rampRate, snap);
    highPreAmount_.beginBlock(rampRate, snap);
    highPostGain_.beginBlock(rampRate, snap);
    outputGain_.beginBlock(rampRate, snap);
    // Density and split glide once per block, not per sample, and a first block takes their
    // targets at once.
    float const glide = snap ? 1.0f : std::min(1.0f, SlowGlide * float(n) * rampRate);
    density_ += (densityTarget_ - density_) * glide;
    split_ += (splitTarget_ - split_) * glide;
    float const d2 = 2.0f * density_;
    // At H = ±1 the cubic gives cubic + d2 = 1 for any density, so full-scale output stays ±1;
    // density 0.5 leaves the clipped signal linear.
    float const cubic = 1.0f - d2;

    Ramp gains[2][4] = {{inputGain_, highPreAmount_, highPostGain_, outputGain_},
                        {inputGain_, highPreAmount_, highPostGain_, outputGain_}};
    for (int ch = 0; ch < 2; ++ch) {
        Channel c = channels_[ch];
        Ramp* g = gains[ch];
        float* x = bus->channels[ch];
        for (int i = 0; i < n; ++i) {
            float const in = x[i] + Offset;
            float const gain = g[0].next(), highPre = g[1].next(), highPost = g[2].next(), out = g[3].next();
            // c.split follows the input below the split corner, and in − c.split is the high part
            // added back unchanged at the output.
            c.split += (in - c.split) * split_;
            float const driven = c.split * gain;
            // Low emphasis: a trapezoidal shelf adds (a − 1) of the lows.
            float const I = lowPreAmount_ * driven;
            c.lowPre += (c.lowPreIn + I - c.lowPre) * lowPreCoef_;
            c.lowPreIn = I;
            float H = c.lowPre + driven;
            // High emphasis: 2·H − low-pass is the high part, lifted by 1/b − 1.
            c.highPre += (c.highPreIn + H - c.highPre) * highPreCoef_;
            c.highPreIn = H;
            H += highPre * (2.0f * H - c.highPre);
            // Shaper: 2·H clipped to ±1, then the density cubic.
            H = std::fabs(H + 0.5f) - std::fabs(H - 0.5f);
            H = H * (cubic * H * H + d2);
            // De-emphasis: the mirror shelves at 1000·a and 8000·b Hz.
            float const J = lowPostAmount_ * H;
            c.lowPost += (c.lowPostIn + J - c.lowPost) * lowPostCoef_;
            c.lowPostIn = J;
            float const U = (c.lowPost + H) * 0.5f;
            c.highPost += (c.highPostIn + U - c.highPost) * highPostCoef_;
            c.highPostIn = U;
            float const y = (c.lowPost + H - c.highPost) * highPost + c.highPost;
            x[i] = y * out + (in - c.split);
        }
        flush(c.split);
        flush(c.lowPre);
        flush(c.highPre);
        flush(c.lowPost);
        flush(c.highPost);
        channels_[ch] = c;
    }
    // Both channels' ramp copies advanced the same n steps, so storing channel 1's copies keeps a
    // single ramp position.
    inputGain_ = gains[1][0];
    highPreAmount_ = gains[1][1];
    highPostGain_ = gains[1][2];
    outputGain_ = gains[1][3];
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
