/*
 * Runs a stereo feedback delay whose buffer interleaves the two channels, one frame per sample,
 * written downwards. Each sample the gliding delay reads both channels, high-passes, optionally
 * low-passes and diffuses them. That wet signal is the output, and, scaled by Feedback and crossed
 * in mid/side, it goes back into the buffer with the input. Ramp targets are refreshed each block,
 * while the four blur settings only raise a flag that the audio thread acts on at the next block.
 */
#include "engine/dsp/effects/delay/EffectMultiTapDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMultiTapDelay", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", nullptr, 0, 0.5, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {"Feedback", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Cross", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Blur", "ms", 0, 0, 100, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Cut", "kHz", 1, 1, 25, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Blur 1", nullptr, 0, 0.4, 0.8, 0, 1, Normalized, StylePlain, nullptr, nullptr},
    {"Blur 2", nullptr, 0, 0.6, 0.8, 0, 1, Normalized, StylePlain, nullptr, nullptr},
    {"Ratio", nullptr, 0.5, 0.6331, 1, 0, 1, Normalized, StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectMultiTapDelay::kCount + 1);

constexpr double GlideRate = 6.4;
constexpr double BlurSeconds = 0.05;

// Lengths for a blur setting at a rate (before flooring to whole samples).
void lengthsFor(double blur, double blur2, double rate, double out[2][EffectMultiTapDelay::Stages]) {
    // Blur is squared, so Blur 0.5 gives a quarter of 50 ms, 600 samples at 48 kHz; the first
    // stage never drops below 9 samples.
    double const l = std::max(9.0, blur * blur * BlurSeconds * rate);
    double const m = blur2 * 0.5 + 0.5;
    double left = l;
    double right = EffectMultiTapDelay::RightSpread * l;
    for (int k = 0; k < EffectMultiTapDelay::Stages; ++k) {
        if (k > 0) {
            double const floor = double(9 - k);  // 8, 7, ... 2 samples
            // Each later stage scales by m, which runs 0.5 to 1, but never below 9 - k samples, so
            // Blur 0 with Blur2 0 gives a left chain of 9, 8, 7 ... 2.
            left = std::max(floor, left * m);
            right = std::max(floor, right * m * EffectMultiTapDelay::RightGrowth);
        }
        out[0][k] = left;
        out[1][k] = right;
    }
}

}  // namespace

EffectMultiTapDelay::EffectMultiTapDelay(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &time, &sync, &feedback, &cross, &blur,
                             &lowCut, &highCut, &dry,   &wet,  &mix,  &blur1,    &blur2, &ratio};
    initEffectParams(kParams, storage);
}

void EffectMultiTapDelay::setLowCut() {
    double const T = samplePeriod();
    // The corner is 20 * 100^lowCut Hz, 20 Hz to 2 kHz; below 0.001 it falls to 2 Hz, so the
    // high-pass never switches off and only removes near-DC.
    highPassCoef_ = lowCut < 0.001 ? lambda(2.0 * T) : lambda(20.0 * std::pow(100.0, lowCut) * T);
}

void EffectMultiTapDelay::setHighCut() {
    lowPassOn_ = highCut < 0.999;
    lowPassCoef_ = lambda(1000.0 * std::pow(25.0, highCut) * samplePeriod());
}

void EffectMultiTapDelay::setTargets() {
    setLowCut();
    setHighCut();
    // Feedback is squared, so 50 % gives 0.25 per repeat, and it is 0 while bypassed, so nothing
    // read back is written again.
    feedbackGain_.target = isBypassed() ? 0.0f : float(feedback * feedback);
    // Cross 0 gives +0.5, and mid + 0.5 * side is the own channel; 0.5 gives 0, so both channels
    // receive mid; 1 gives -0.5, which writes each side into the other.
    crossGain_.target = float(0.5 - cross);
    float wetFactor = 0.0f;
    float const dryFactor = equalPowerMixSquareLaw(wetFactor, mix);
    wetGain_.target = float(wet * wet) * wetFactor;
    dryGain_.target = float(dry * dry) * dryFactor;
}

void EffectMultiTapDelay::parameterChanged(int index) {
    // Every other setting is read again by setTargets at each block, so only these four need the
    // flag; the release store pairs with the exchange in renderAudio.
    if (index == kBlur || index == kBlur1 || index == kBlur2 || index == kRatio)
        blurChanged_.store(true, std::memory_order_release);
}

void EffectMultiTapDelay::diffuserLengths(double lengths[2][Stages]) const {
    lengthsFor(blur, blur2, sampleRate(), lengths);
}

void EffectMultiTapDelay::setDiffusers() {
    double lengths[2][Stages];
    diffuserLengths(lengths);
    double const b1 = std::clamp(blur1, 0.0, 1.0);
    // F makes seven multiplications take the first gain, 0.8 Blur1, to 0.8 Ratio: with the
    // defaults 0.32 rises to about 0.51. With Blur1 0 every gain is 0 and F stays 1.
    double const f = b1 > 0.0 ? std::pow(std::clamp(ratio, 0.0, 1.0) / b1, 1.0 / 7.0) : 1.0;
    double g = 0.8 * b1;
    for (int k = 0; k < Stages; ++k) {
        for (int c = 0; c < 2; ++c) {
            diffusers_[c][k].setDelay(int(lengths[c][k]));
            diffusers_[c][k].setFeedback(float(std::min(g, 0.8)));
        }
        g *= f;
    }
}

double EffectMultiTapDelay::targetDelay() const {
    double const rate = sampleRate();
    double const base = sync != 0 && context != nullptr ? 4.0 * context->samplesPerBeat : BufferSeconds * rate;
    double w = time * time * base;
    // Capping at frames_ - 2 keeps both taps in read within one wrap of the buffer; a longer time
    // is halved rather than clipped, e.g. 240000 samples becomes 120000 when frames_ is 192003.
    double const longest = double(std::max(frames_ - 2, MinDelay));
    while (w > longest)
        w *= 0.5;
    return std::max(double(MinDelay), w);
}

float EffectMultiTapDelay::read(int channel, double delay) const {
    int const whole = int(delay);
    float const frac = float(delay - whole);
    // Frames are written downwards, so the frame from d samples ago starts at write_ + 2d; b is
    // the next older frame, and frac blends toward it.
    int a = write_ + 2 * whole + channel;
    if (a >= size_)
        a -= size_;
    int b = a + 2;
    if (b >= size_)
        b -= size_;
    return buffer_[size_t(a)] + (buffer_[size_t(b)] - buffer_[size_t(a)]) * frac;
}

void EffectMultiTapDelay::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    frames_ = int(BufferSeconds * rate) + 3;
    size_ = 2 * frames_;
    buffer_.assign(size_t(size_), 0.0f);
    write_ = 0;
    tailLength = int(BufferSeconds * rate);
    // The glide moves a fixed fraction of the remaining distance per sample: at 48 kHz about
    // 1.3e-4, a time constant near 0.16 s.
    glide_ = GlideRate * samplePeriod();
    // Every diffuser holds the longest length its formula reaches at this rate.
    double longest[2][Stages];
    lengthsFor(1.0, 1.0, rate, longest);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < Stages; ++k)
            diffusers_[c][k].init(int(longest[c][k]) + 2, 0.0f);
        highPassState_[c] = lowPassState_[c] = 0.0f;
    }
    setDiffusers();
    blurChanged_.store(false, std::memory_order_relaxed);
    setTargets();
    delay_ = targetDelay();
}

void EffectMultiTapDelay::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    // The flag is cleared before the recompute, so a change that arrives during setDiffusers sets
    // it again and is picked up at the next block.
    if (blurChanged_.exchange(false, std::memory_order_acq_rel))
        setDiffusers();
    setTargets();
    bool const snap = firstBlock();
    feedbackGain_.beginBlock(rampRate, snap);
    crossGain_.beginBlock(rampRate, snap);
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);
    double const target = targetDelay();
    if (snap)
        delay_ = target;
    bool const diffuse = blur > 0.0;

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        float const fb = feedbackGain_.next();
        float const chi = crossGain_.next();
        float const wg = wetGain_.next();
        float const dg = dryGain_.next();
        delay_ += (target - delay_) * glide_;
        float wetOut[2];
        for (int c = 0; c < 2; ++c) {
            float x = read(c, delay_);
            // The high-pass subtracts a one-pole low-pass from the signal; both filters and the
            // diffusers sit inside the feedback loop, so every repeat is filtered again.
            highPassState_[c] += (x - highPassState_[c]) * highPassCoef_;
            x -= highPassState_[c];
            if (lowPassOn_) {
                lowPassState_[c] += (x - lowPassState_[c]) * lowPassCoef_;
                x = lowPassState_[c];
            }
            if (diffuse)
                for (AllpassDelay& d : diffusers_[c])
                    x = d.process(x);
            wetOut[c] = x;
        }
        float const xL = left[i];
        float const xR = right[i];
        float const a = fb * wetOut[0] + xL;
        float const b = fb * wetOut[1] + xR;
        float const side = a - b;
        float const mid = (a + b) * 0.5f;
        // An offset with alternating sign goes into both written samples and keeps recirculating
        // values out of the denormal range.
        denormal_ = -denormal_;
        buffer_[size_t(write_)] = mid + chi * side + denormal_;
        buffer_[size_t(write_ + 1)] = mid - chi * side + denormal_;
        write_ = write_ == 0 ? size_ - 2 : write_ - 2;
        float const outL = wg * wetOut[0] + dg * xL;
        float const outR = wg * wetOut[1] + dg * xR;
        left[i] = outL;
        right[i] = outR;
        peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    if (peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
