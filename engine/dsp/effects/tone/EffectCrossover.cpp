/*
 * Splits a stereo bus into three bands with one ThreeBandCrossover per channel: the low band
 * replaces this bus's content, and the mid and high bands are written into two buses that the host
 * returns from this bus's code minus 1 and minus 2. Each block, renderAudio sets the corners and
 * slope, resolves the destinations, and records which destination channels already held signal. It
 * then adds into those channels and overwrites the rest. Last, it ORs this bus's activity into
 * each destination's mask.
 */
#include "engine/dsp/effects/tone/EffectCrossover.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// The rows follow the Index enum and the constructor's storage array, and a null-named row ends
// the table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectCrossover", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Low Freq", "Hz", 50, 0.5, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"High Freq", "Hz", 500, 0.5, 8000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Slope", nullptr, 0, 1, 2, 0, 1, Integer, StylePlain, "6 dB/oct|12 dB/oct|24 dB/oct", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectCrossover::kCount + 1);

}  // namespace

EffectCrossover::EffectCrossover(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &lowFreq, &highFreq, &slope};
    initEffectParams(kParams, storage);
}

void EffectCrossover::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    tailLength = int(sampleRate() / 4);
    for (ThreeBandCrossover& s : split_)
        s.reset();
}

void EffectCrossover::renderAudio(Bus* bus, int n) {
    // The input activity is read before openBlock and used at the end to mark destinations.
    int const inputMask = bus ? bus->activeMask & 3 : 0;
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    double const T = samplePeriod();
    auto const wanted = ThreeBandCrossover::Slope(std::clamp(int(slope), 0, 2));
    for (ThreeBandCrossover& s : split_) {
        // Corners are given as frequency times T. At the default 0.5 this is 50·4 = 200 Hz and
        // 500·4 = 2000 Hz.
        s.setCorners(float(50.0 * std::pow(16.0, lowFreq) * T), float(500.0 * std::pow(16.0, highFreq) * T));
        s.setSlope(wanted);
        // On the first block after a pause the filter state is cleared rather than carried over.
        if (firstBlock())
            s.reset();
    }
    // Mid and high destinations: the next two effect buses, else the default output.
    Bus* destinations[2] = {};
    float gains[2] = {1.0f, 1.0f};
    EffectBus* owner = ownerBus();
    if (IEffectHost* host = owner ? owner->host() : nullptr) {
        for (int k = 0; k < 2; ++k) {
            destinations[k] = host->getBus(owner->busCode - 1 - k, gains[k]);
            // A destination that is this bus itself, or that has fewer than two channels, is
            // dropped, and its band is discarded.
            if (destinations[k] == bus || (destinations[k] != nullptr && destinations[k]->channelCount < 2))
                destinations[k] = nullptr;
        }
    }
    // What each destination held before: add there, copy elsewhere.
    bool held[2][2] = {};
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 2; ++c)
            held[k][c] = destinations[k] != nullptr && destinations[k]->isActive(c);

    // Both bands may land on the default output: the high band then adds to
    // what the mid band has just written.
    bool const shared = destinations[0] != nullptr && destinations[1] == destinations[0];
    for (int c = 0; c < 2; ++c) {
        // The mid band has just overwritten or added to the shared channel, so the high band must
        // add onto it.
        if (shared)
            held[1][c] = true;
        float* x = bus->channels[c];
        float* mid = destinations[0] ? destinations[0]->channels[c] : nullptr;
        float* high = destinations[1] ? destinations[1]->channels[c] : nullptr;
        for (int i = 0; i < n; ++i) {
            float l = 0.0f, m = 0.0f, h = 0.0f;
            split_[c].process(0.25f * x[i] + 1e-8f, l, m, h);
            x[i] = l;
            if (mid != nullptr)
                mid[i] = (held[0][c] ? mid[i] : 0.0f) + m * gains[0];
            if (high != nullptr)
                high[i] = (held[1][c] ? high[i] : 0.0f) + 2.0f * h * gains[1];
        }
    }
    // Masks: the union of each destination's and this bus's input.
    int const mark = block == Block::Signal ? inputMask : 3;
    for (Bus* d : destinations)
        if (d != nullptr)
            d->activeMask |= mark;
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
