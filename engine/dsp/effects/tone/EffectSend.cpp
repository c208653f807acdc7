/*
 * Each block looks up the destination bus through the owning effect bus's host and scales the
 * chosen source channels by the cubed send level times the bus gain that getBus reports. It then
 * adds or copies them into the destination's first two channels, and Mute Source afterwards
 * silences the sources on its own bus. tailCountdown is -1 after a silent block, so the next block
 * with signal jumps straight to the target gain instead of gliding.
 */
#include "engine/dsp/effects/tone/EffectSend.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/VectorMath.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Output" uses the effect-bus output code; source channels are 1-based.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectSend", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Integer, StyleOutput, nullptr, nullptr},
    {"Send Level", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Source Chan L", nullptr, 1, 1, 8, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Source Chan R", nullptr, 1, 2, 8, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Mute Source", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectSend::kCount + 1);

}  // namespace

EffectSend::EffectSend(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &output, &sendLevel, &sourceChanL, &sourceChanR, &muteSource};
    initEffectParams(kParams, storage);
}

void EffectSend::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = 0;
    gain_ = 0.0f;
}

void EffectSend::renderAudio(Bus* bus, int n) {
    if (bus == nullptr || bus->activeMask == 0 || n <= 0) {
        tailCountdown = -1;
        return;
    }
    bool const first = tailCountdown < 0;
    tailCountdown = 0;
    EffectBus* owner = ownerBus();
    IEffectHost* host = owner ? owner->host() : nullptr;
    // Source channels are 1-based and clamped to the bus. On a one-channel bus, Source Chan L 1
    // and Source Chan R 2 both read channel 0.
    int const sources[2] = {std::clamp(int(sourceChanL), 1, bus->channelCount) - 1,
                            std::clamp(int(sourceChanR), 1, bus->channelCount) - 1};
    float busGain = 1.0f;
    Bus* destination = host ? host->getBus(output, busGain) : nullptr;
    if (destination != nullptr && destination != bus) {
        double const level = std::max(0.0, sendLevel);
        float const target = float(4.0 * level * level * level) * busGain;
        if (first)
            gain_ = target;
        float step = 0.0f;
        // Each sample steps 1/640 of the gap left at the block's start, so a block of n covers
        // n/640 of it. From 0 to 1 in 64-sample blocks this gives 0.1, 0.19, 0.271 and so on,
        // until the gap is within 0.001 and the gain snaps to the target.
        if (gain_ + target != 0.0f) {
            if (std::fabs(target - gain_) > 0.001f)
                step = (target - gain_) / GlideSamples;
            else
                gain_ = target;
        }
        int const channels = std::min(2, destination->channelCount);
        for (int d = 0; d < channels; ++d) {
            int const s = sources[d];
            if (!bus->isActive(s))
                continue;
            float const* in = bus->channels[s];
            float* out = destination->channels[d];
            float g = gain_;
            // A destination channel that is not marked active is overwritten rather than added to,
            // so whatever it held before is not mixed in.
            if (destination->isActive(d)) {
                for (int i = 0; i < n; ++i) {
                    g += step;
                    out[i] += in[i] * g;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    g += step;
                    out[i] = in[i] * g;
                }
            }
            destination->setActive(d);
        }
        gain_ += step * float(n);
    }
    // Muting runs whether or not a destination was found, and it also drops the channels from
    // activeMask.
    if (muteSource != 0) {
        for (int s : sources) {
            if (bus->isActive(s)) {
                VectorMath::clear(bus->channels[s], n);
                bus->activeMask &= ~(1 << s);
            }
        }
    }
}

}  // namespace tarvo
