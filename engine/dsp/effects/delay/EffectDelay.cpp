/*
 * Runs a stereo feedback delay. Each sample, two damped taps are read from one interleaved buffer,
 * cross-faded when the delay time has just changed, fed back in one of five patterns and mixed
 * with the dry input through ramped gains. Parameter changes and every block call setTargets for
 * the four ramp targets. targetDelays turns Time, Sync, Ratio and mode into sample delays, and
 * setTaps turns those into buffer offsets. initAudio must run before renderAudio because it sizes
 * and clears the buffer and sets the taps; renderAudio carries the filter states across blocks in
 * state_.
 */
#include "engine/dsp/effects/delay/EffectDelay.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Time" is a fraction of four seconds, or of one bar with "beats".
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectDelay", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Time", nullptr, 0, 0.5, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {"Feedback", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback Mode", nullptr, 0, 0, 4, 0, 1, Integer, StylePlain, "Stereo|Cross|Left|Right|Ping Pong", nullptr},
    {"Ratio", nullptr, -50, 0.5, 50, 0, 1, Normalized, StyleRatio, nullptr, nullptr},
    {"Dry", "dB", -100, 1, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Damping", "kHz", 1, 1, 20, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// One entry per Index plus the null terminator; the constructor's storage array follows the same
// order.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectDelay::kCount + 1);

constexpr double FadesPerSecond = 20.0;  // 50 ms cross-fade

}  // namespace

EffectDelay::EffectDelay(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &time,    &sync,    &feedback,
                             &feedbackMode, &ratio, &dry, &wet, &damping, &mix};
    initEffectParams(kParams, storage);
}

void EffectDelay::setTargets() {
    double const T = samplePeriod();
    double const fb = feedback * feedback;
    // While bypassed the feedback target is 0; otherwise it is Feedback squared, so 0.5 gives
    // 0.25.
    feedbackGain_.target = isBypassed() ? 0.0f : float(fb);
    // exp(2.9957 * damping) runs from 1 to about 20, so the cut-off spans 1 to 20 kHz before
    // lambda turns it into a coefficient.
    dampingCoef_.target = lambda(1000.0 * std::exp(2.9957 * damping) * T);
    float wetFactor = 0.0f;
    // equalPowerMixSquareLaw fills wetFactor and returns the dry factor from Mix.
    float const dryFactor = equalPowerMixSquareLaw(wetFactor, mix);
    wetGain_.target = float(wet * wet) * wetFactor;
    dryGain_.target = float(dry * dry) * dryFactor;
}

void EffectDelay::parameterChanged(int) { setTargets(); }

void EffectDelay::targetDelays(int& left, int& right) const {
    double const rate = sampleRate();
    // With Sync on and a context, the base is a bar of four beats; otherwise it is four seconds.
    double const base = sync != 0 && context != nullptr ? 4.0 * context->samplesPerBeat : BufferSeconds * rate;
    double const offCentre = std::fabs(ratio - 0.5);
    // At 48 kHz, Time 0.5 without Sync gives w = 0.25 * 192000 = 48000 samples.
    double w = time * time * base;
    if (feedbackMode == PingPong)
        w *= 2.0 / (2.0 - offCentre);
    // The max keeps the limit at 10 samples even before initAudio has sized frames_; with frames_
    // = 192002 the limit is 192001.
    double const longest = double(std::max(frames_, MinDelay + 1) - 1);
    while (w > longest)
        w *= 0.5;
    int const longer = std::max(MinDelay, int(w));
    int const shorter = std::max(MinDelay, int((1.0 - offCentre) * w));
    // With Ratio 0.75 (off-centre 0.25) and w = 48000, the left gets 36000 and the right 48000;
    // below 0.5 the sides swap.
    left = ratio >= 0.5 ? shorter : longer;
    right = ratio >= 0.5 ? longer : shorter;
}

void EffectDelay::setTaps(int left, int right) {
    newDelay_[0] = left;
    newDelay_[1] = right;
    // Slots: even floats left, odd floats right. "Cross" reads the other side.
    bool const cross = feedbackMode == Cross;
    // Offsets count floats from the write index, 2 per sample plus the slot; the largest, 2 *
    // (frames_ - 1) + 1, stays below size_, which read needs since it wraps only once.
    newTap_[0] = 2 * left + (cross ? 1 : 0);
    newTap_[1] = 2 * right + (cross ? 0 : 1);
}

void EffectDelay::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    frames_ = int(BufferSeconds * rate) + 2;
    size_ = 2 * frames_;
    buffer_.assign(size_t(size_), 0.0f);
    write_ = 0;
    tailLength = int(BufferSeconds * rate);
    // At 48 kHz the fade advances 1/2400 per sample, so a cross-fade spans 2400 samples.
    fadeStep_ = float(FadesPerSecond * samplePeriod());
    state_[0] = state_[1] = 0.0f;
    setTargets();
    int left = MinDelay, right = MinDelay;
    targetDelays(left, right);
    setTaps(left, right);
    oldTap_[0] = newTap_[0];
    oldTap_[1] = newTap_[1];
    // Both tap pairs are equal and fade is 1, so the first block starts without a cross-fade.
    fade_ = 1.0f;
}

void EffectDelay::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    setTargets();
    bool const snap = firstBlock();
    feedbackGain_.beginBlock(rampRate, snap);
    dampingCoef_.beginBlock(rampRate, snap);
    wetGain_.beginBlock(rampRate, snap);
    dryGain_.beginBlock(rampRate, snap);

    // A new time only once the last cross-fade is over.
    if (fade_ >= 1.0f) {
        // The taps that just finished fading in become the old ones before the new target is
        // computed.
        oldTap_[0] = newTap_[0];
        oldTap_[1] = newTap_[1];
        int left = MinDelay, right = MinDelay;
        targetDelays(left, right);
        setTaps(left, right);
        bool const moved = newTap_[0] != oldTap_[0] || newTap_[1] != oldTap_[1];
        // A changed time starts a fade from old to new, except on the first block, where the taps
        // jump.
        if (moved && !snap)
            fade_ = 0.0f;
        else {
            oldTap_[0] = newTap_[0];
            oldTap_[1] = newTap_[1];
        }
    }

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    int const mode = feedbackMode;
    float peak = 0.0f;
    // f and e are the damped left and right taps, kept in state_ between blocks.
    float f = state_[0];
    float e = state_[1];
    for (int i = 0; i < n; ++i) {
        float const fb = feedbackGain_.next();
        float const lp = dampingCoef_.next();
        float const wg = wetGain_.next();
        float const dg = dryGain_.next();
        float tapL = read(newTap_[0]);
        float tapR = read(newTap_[1]);
        if (fade_ < 1.0f) {
            float const oldL = read(oldTap_[0]);
            float const oldR = read(oldTap_[1]);
            // Linear cross-fade from the old tap to the new one, advanced every sample.
            tapL = oldL + (tapL - oldL) * fade_;
            tapR = oldR + (tapR - oldR) * fade_;
            fade_ = std::min(1.0f, fade_ + fadeStep_);
        }
        // The one-pole damping sits inside the loop because f and e are what gets fed back.
        f += (tapL - f) * lp;
        e += (tapR - e) * lp;
        float const xL = left[i];
        float const xR = right[i];
        // The sign flips every sample, so the 1e-8 added to both slots averages to zero.
        denormal_ = -denormal_;
        float slotL, slotR;
        // Ping Pong writes the mono input only to the left slot and the left tap unscaled to the
        // right, so a left-right-left round trip is scaled once by fb * fb.
        if (mode == PingPong) {
            slotL = (xL + xR) * 0.5f + fb * fb * e;
            slotR = f;
        } else {
            // Stereo feeds each side its own tap, Left feeds f to both and Right feeds e to both;
            // Cross also feeds each side its own tap, but the taps read the other slot.
            slotL = xL + fb * (mode == Right ? e : f);
            slotR = xR + fb * (mode == Left ? f : e);
        }
        buffer_[size_t(write_)] = slotL + denormal_;
        buffer_[size_t(write_ + 1)] = slotR + denormal_;
        // The write index runs backwards and wraps from 0 to size_ - 2, so an offset of 2d reads
        // the frame written d samples ago.
        write_ = write_ == 0 ? size_ - 2 : write_ - 2;
        float const outL = wg * f + dg * xL;
        float const outR = wg * e + dg * xR;
        left[i] = outL;
        right[i] = outR;
        peak = std::max(peak, std::max(std::fabs(outL), std::fabs(outR)));
    }
    state_[0] = f;
    state_[1] = e;
    // Any output above 1e-6 restarts the tail hold.
    if (peak > Threshold)
        holdTail();
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
