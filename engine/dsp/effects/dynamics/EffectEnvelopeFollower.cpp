/*
 * Measures the peak of each rendered block, turns it into a 0..1 level through the selected mode,
 * smooths that level once per block with attack and release rates, and publishes it to the owning
 * bus and optionally a MIDI controller. setScale and setTimes precompute the per-mode scale and
 * the per-block rates. initAudio runs both once the sample rate is known, and parameterChanged
 * reruns whichever one the changed index affects. During the tail the value glides down until it
 * falls below Silent, and then the effect goes idle.
 */
#include "engine/dsp/effects/dynamics/EffectEnvelopeFollower.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Output CC" 0 writes no controller.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectEnvelopeFollower", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 2, 0, 1, Integer, StylePlain, "Lin|Log|Gate", nullptr},
    {"Thresh", "dB", -100, 0.5, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Attack", "s", 0.01, 0.25, 100, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Release", "s", 0.01, 0.25, 100, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Output CC", nullptr, 0, 0, 127, 0, 1, Integer, StylePlain, "-", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// One row per parameter index plus the terminating null row, so a new index without its table row
// fails to compile.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectEnvelopeFollower::kCount + 1);

constexpr float Floor = 1e-8f;

// Samples a time setting spans: base * 10000^x, scaled down to 0 near x = 0.
double lengthInSamples(double base, double x, double sampleRate) {
    // Example: base 0.005, x 0.5 at 48 kHz gives 0.005 * 48000 * 100 = 24000 samples.
    double length = base * sampleRate * std::pow(10000.0, x);
    if (x < 0.01)
        length *= 100.0 * x;
    return length;
}

}  // namespace

EffectEnvelopeFollower::EffectEnvelopeFollower(Module* parent) : Effect(parent) {
    // Slots follow the kParams rows; the Module and EffectMods rows have no field here.
    void* const storage[] = {nullptr, &bypass, nullptr, &mode, &thresh, &attack, &release, &outputCC};
    initEffectParams(kParams, storage);
}

void EffectEnvelopeFollower::setScale() {
    // Cubing maps the knob to linear amplitude, and 1e-6 keeps theta above zero. Example: thresh
    // 0.5 gives 0.125, so Lin scale is 8, matching the defaults.
    double theta = thresh * thresh * thresh + 1e-6;
    switch (mode) {
    case Log:
        theta = std::min(theta, LogThresholdCeiling);
        // Example: theta 0.125 gives scale 1/2.079 = 0.481, so a peak at the threshold maps to 0
        // and a peak of 1 maps to 1.
        scale_ = float(-1.0 / std::log(theta));
        break;
    case Gate: scale_ = float(theta); break;
    default: scale_ = float(1.0 / theta); break;
    }
    theta_ = float(theta);
}

void EffectEnvelopeFollower::setTimes() {
    double const rate = sampleRate();
    // Without a context, a 64-sample block is assumed.
    double const block = context != nullptr ? context->renderBlockSize : 64.0;
    // Lengths are floored at one block because renderAudio applies n * rate once per block, so a
    // full-block step never overshoots.
    attackRate_ = float(1.0 / std::max(lengthInSamples(0.005, attack, rate), block));
    releaseRate_ = float(1.0 / std::max(lengthInSamples(0.01, release, rate), block));
}

void EffectEnvelopeFollower::parameterChanged(int index) {
    if (index == kAttack || index == kRelease)
        setTimes();
    else if (index == kMode || index == kThresh)
        setScale();
}

void EffectEnvelopeFollower::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int32_t(sampleRate() / 4.0f);
    allPass_.prepare(samplePeriod());
    allPass_.reset();
    setScale();
    setTimes();
    output_ = 0.0f;
}

void EffectEnvelopeFollower::publish() {
    EffectBus* bus = ownerBus();
    if (bus == nullptr)
        return;
    bus->envelopeFollower = output_;
    if (outputCC > 0)
        if (IEffectHost* host = bus->host())
            host->writeController(outputCC, output_);
}

void EffectEnvelopeFollower::renderAudio(Bus* bus, int n) {
    int const mask = bus != nullptr ? bus->activeMask : 0;
    Block const block = openBlock(bus, n);
    // In Tail blocks the value only decays, each block moving a fraction min(1, n * releaseRate_)
    // toward Floor. It is held while it stays above Silent and is zeroed once it falls below.
    if (block == Block::Idle)
        return;
    if (block == Block::Tail) {
        if (output_ > Silent) {
            output_ += (Floor - output_) * std::min(1.0f, float(n) * releaseRate_);
            holdTail();
            bus->setActive(0);
        } else {
            output_ = 0.0f;
            goIdle();
        }
        publish();
        return;
    }

    // The first active channel with its all-pass copies, the others plain.
    float peak = Floor;
    bool first = true;
    for (int c = 0; c < bus->channelCount; ++c) {
        if (!((mask >> c) & 1))
            continue;
        float const* x = bus->channels[c];
        // Only one channel feeds the all-pass pair, because the filters hold a single history.
        if (first) {
            for (int i = 0; i < n; ++i) {
                float const s = x[i] + Floor;
                float const a = allPass_.processLow(s);
                float const b = allPass_.processHigh(s);
                peak = std::max(peak, std::max(std::fabs(s), std::max(std::fabs(a), std::fabs(b))));
            }
            first = false;
        } else {
            for (int i = 0; i < n; ++i)
                peak = std::max(peak, std::fabs(x[i]));
        }
    }
    float level;
    switch (mode) {
    // Peaks below the threshold give negative values, which are clamped to Floor.
    case Log: level = std::max(1.0f + std::log(peak) * scale_, Floor); break;
    case Gate: level = peak > theta_ ? 1.0f : 0.0f; break;
    default: level = peak * scale_; break;
    }
    // Example: Lin with scale 8 and a peak of 0.25 gives 2, which is capped to 1.
    float const h = std::min(level, 1.0f);
    // This is a one-pole step per block, using the attack rate when rising. Example: with a
    // release rate of 1/24000 and n = 64, the value moves 0.27% of the gap per block.
    output_ += (h - output_) * std::min(1.0f, float(n) * (h > output_ ? attackRate_ : releaseRate_));
    publish();
}

}  // namespace tarvo
