/*
 * Runs one effect bus per engine block. renderAudio takes whatever reached input_, may zero-fill
 * it for a sidechain listener, fires silence and bar-jump triggers, and passes the block through
 * each Effect in list order via runEffect. It then meters the result, mixes it into the bus named
 * by Output and clears the input. runEffect crossfades bypass changes through the fade_ scratch
 * bus. asleep_ is shared: renderAudio sets it at the start of each running block, and effect
 * tails, meter level or output sent clear it. Rendering does nothing until initAudio has supplied
 * a context.
 */
#include "engine/dsp/EffectBus.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/EffectHost.h"
#include "engine/dsp/VectorMath.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/EffectMod.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "EffectBus", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Volume", "dB", -100, 0.629960525, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Param::Integer, Param::StyleOutput, nullptr, nullptr},
    {"Effects", nullptr, 0, 0, 0, 0x20000000u, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// The table is one row longer than kCount, the extra row being the null-named terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectBus::kCount + 1);

// Below this sum of the two crossfade positions an effect is fully out.
constexpr float FullyOut = 2e-6f;
// The position an effect keeps while its tail still sounds after it faded out.
constexpr float TailPosition = 1e-6f;
// A meter above this keeps the bus awake.
constexpr float MeterAwake = 0.0001f;

// Null for list members that are not Effects, which every caller skips.
Effect* asEffect(Module* module) { return dynamic_cast<Effect*>(module); }

// The largest magnitude at samples 1, 2, 4, 8, ... below n: a cheap look at
// the level, about log2(n) reads per channel.
float sparsePeak(float const* data, int n) {
    float peak = 0.0f;
    // Sample 0 is never read. A 64-frame block reads 1, 2, 4, 8, 16 and 32, and n <= 1 returns 0.
    for (int i = 1; i < n; i *= 2)
        peak = std::max(peak, std::fabs(data[i]));
    return peak;
}

}  // namespace

EffectBus::EffectBus(Module* parent) : Module(parent) {
    // Entries pair with kParams rows; Module and Effects have no member to store into.
    void* const storage[] = {nullptr, &name, &volume, &output, nullptr};
    initParams(kParams, storage, false);
    // Both buses start with no active channel, so renderAudio sees no input until something writes
    // one.
    input_.activeMask = 0;
    fade_.activeMask = 0;
}

EffectBus::~EffectBus() { destroyChildren(); }

// Null when the parent is not an IEffectHost, which this file treats as having no destination.
IEffectHost* EffectBus::host() const { return dynamic_cast<IEffectHost*>(getParent()); }

Bus* EffectBus::nextBus() const {
    IEffectHost* owner = host();
    float gain = 1.0f;
    // busCode is -(position) - 1, so busCode - 1 names the following position: the bus at position
    // 0 (code -1) asks for code -2. gain is a throwaway because getBus may scale it.
    return owner ? owner->getBus(busCode - 1, gain) : nullptr;
}

void EffectBus::setParameter(int index, ParamValue& value) {
    if (index == kEffects) {
        ModuleList* effects = getList(kEffects);
        Module* child = static_cast<Module*>(value.data);
        // A non-null pointer is inserted at position value.count; a null one removes the module at
        // that position.
        if (child != nullptr) {
            // A rejected child is destroyed here, so the bus takes ownership of every pointer it
            // is handed.
            if (!acceptsChild(index, *child)) {
                Module::destruct(child);
                return;
            }
            child->setParent(this);
            if (Effect* effect = asEffect(child)) {
                // The effect starts at its settled bypass state so it does not fade in when added.
                // Without a context, initAudio prepares it later.
                effect->activeGain = effect->isBypassed() ? 0.0f : 1.0f;
                if (context_ != nullptr)
                    initEffectAndMods(effect);
            }
            effects->insertDelete(value.count, child);
            recountSidechain();
            return;
        }
        if (Module* removed = effects->insertDelete(value.count, nullptr)) {
            recountSidechain();
            // The host drops its references before the module is destroyed, not after.
            if (IEffectHost* owner = host())
                owner->forgetSubtree(removed);
            Module::destruct(removed);
        }
        return;
    }
    storeClamped(index, value);
    // Positions within 0.001 of the default snap to exactly 1, where 4 × 0.63³ would give 1.00019.
    // Otherwise v = 0.5 gives 0.5 and v = 1 gives 4.
    if (index == kVolume)
        targetGain_ = std::fabs(volume - 0.63) < 0.001 ? 1.0f : float(4.0 * volume * volume * volume);
}

void EffectBus::recountSidechain() {
    int listeners = 0;
    for (Module* m : *getList(kEffects))
        if (Effect* effect = asEffect(m); effect != nullptr && effect->listensToNextBus())
            ++listeners;
    sidechainListeners_ = listeners;
}

void EffectBus::initEffectAndMods(Effect* effect) {
    effect->activeGain = effect->isBypassed() ? 0.0f : 1.0f;
    effect->initAudio(context_);  // also prepares its modulators
}

void EffectBus::initAudio(Context* context) {
    context_ = context;
    // Gain jumps straight to its target, so the first block does not ramp from a stale value.
    gain_ = targetGain_;
    // Per-sample crossfade step, so a full 0-to-1 fade takes 1/30 s. At 48 kHz the step is
    // 0.000625, a 64-frame block moves 0.04, and a fade spans 25 blocks.
    fadeStep_ = context_ ? BypassFadesPerSecond * context_->samplePeriod : BypassFadesPerSecond / 44100.0f;
    previousModulator = 0.0f;
    lastBarPosition_ = -1.0;
    // A large count makes the first input after init fire the silence trigger whenever the sample
    // rate is below it.
    silence_ = 1000000;
    asleep_ = true;
    std::fill(std::begin(meter_), std::end(meter_), 0.0f);
    input_.activeMask = (1 << input_.channelCount) - 1;
    input_.clear(BlockFrames);
    fade_.activeMask = (1 << fade_.channelCount) - 1;
    fade_.clear(BlockFrames);
    // Effects are prepared only once a context exists; setParameter prepares later additions
    // itself.
    if (context_ == nullptr)
        return;
    for (Module* m : *getList(kEffects))
        if (Effect* effect = asEffect(m))
            initEffectAndMods(effect);
}

void EffectBus::renderAudio(int length) {
    // Frames past the 64-frame scratch buffers are never processed.
    int const n = std::clamp(length, 0, BlockFrames);
    if (context_ == nullptr || n == 0) {
        input_.clear(BlockFrames);
        return;
    }
    previousModulator = 0.0f;
    int triggers = 0;
    bool justWoke = false;

    bool hasInput = input_.activeMask != 0;
    if (!hasInput && sidechainListeners_ > 0) {
        // A compressor keyed from the next bus must run while that bus plays,
        // on zeroed input of the same shape.
        Bus const* next = nextBus();
        if (next != nullptr && next != &input_ && next->activeMask != 0) {
            // Only channels this bus has are taken over. A next bus with mask 0b111 and a
            // two-channel input gives 0b11.
            int const mask = next->activeMask & ((1 << input_.channelCount) - 1);
            for (int c = 0; c < input_.channelCount; ++c)
                if ((mask >> c) & 1)
                    VectorMath::clear(input_.channels[c], n);
            input_.activeMask = mask;
            hasInput = mask != 0;
        }
    }
    if (hasInput) {
        if (asleep_) {
            asleep_ = false;
            justWoke = true;
        }
        ++renderCount_;
        if (silence_ != 0) {
            // The counter holds samples without input, so this fires when input returns after more
            // than one second of silence.
            if (float(silence_) > context_->sampleRate)
                triggers |= EffectMod::TriggerSilence;
            silence_ = 0;
        }
    } else {
        // Saturates: an hour of silence must still read as "more than a second".
        silence_ = std::min(silence_, SilenceCounterLimit - n) + n;
        // A sleeping bus stops here, so effects, meter and triggers cost nothing until input or a
        // sidechain key arrives.
        if (asleep_)
            return;
    }

    asleep_ = true;  // cleared below as soon as anything leaves the bus
    double const barPosition = context_->barStart >= 0.0 ? context_->barStart : context_->scriptBarStart;
    // Bar length in quarter notes: 4/4 gives 4 and 6/8 gives 3, and a zero denominator is read as
    // 1.
    double const barLength = 4.0 * double(context_->timeSigNumerator) / double(std::max(context_->timeSigDenominator, 1));
    // Any move other than exactly one bar forward counts as a jump. In 4/4, going from 8 to 12
    // does not fire, but 8 to 0 does. A bus that slept through several bars fires on waking.
    if (barPosition != lastBarPosition_ && std::fabs(lastBarPosition_ - barPosition + barLength) > 0.001)
        triggers |= EffectMod::TriggerBarJump;
    lastBarPosition_ = barPosition;
    lastTriggers = triggers;

    for (Module* m : *getList(kEffects)) {
        Effect* effect = asEffect(m);
        if (effect == nullptr)
            continue;
        // A fade cut short by sleep is not resumed: waking settles each effect on its bypass
        // state.
        if (justWoke)
            effect->activeGain = effect->isBypassed() ? 0.0f : 1.0f;
        runEffect(effect, n, triggers);
    }

    if (meterControl != nullptr)
        updateMeter(n);
    // With no channel left, nothing is sent, and asleep_ stays as the effects and meter left it.
    if (input_.activeMask == 0)
        return;

    float target = targetGain_;
    IEffectHost* owner = host();
    // getBus may scale target, for example by the master gain on output buses. mix receives both
    // the current gain_ and this target.
    Bus* destination = owner ? owner->getBus(output, target) : nullptr;
    if (justWoke)
        gain_ = target;
    // A bus routed to itself sends nothing.
    if (destination != nullptr && destination != &input_)
        input_.mix(destination, 0, n, gain_, target);
    input_.clear(BlockFrames);
    // Having sent output, the bus renders at least one more block.
    asleep_ = false;
}

void EffectBus::runEffect(Effect* effect, int n, int triggers) {
    // Modulators render before their effect in each block, with this block's trigger flags.
    if (effect->hasModulators)
        for (Module* m : *effect->modulators())
            static_cast<EffectMod*>(m)->renderAudio(nullptr, n, triggers);

    float const target = effect->isBypassed() ? 0.0f : 1.0f;
    // An effect that is fully in is processed in place, with no scratch copy.
    if (!effect->isBypassed() && effect->activeGain == target) {
        effect->renderAudio(&input_, n);
        return;
    }

    // g is where the fade stands at the block start, after where it ends, and step is the
    // per-sample change between them.
    float const g = effect->activeGain;
    float step = target > g ? fadeStep_ : -fadeStep_;
    float after = g + step * float(n);
    // Clamping reshapes step so the ramp lands on the bound at the block's end. With g = 0.98,
    // step 0.000625 and n = 64, after would be 1.02, so it becomes 1 and step becomes 0.0003125.
    if (after > 1.0f) {
        after = 1.0f;
        step = (1.0f - g) / float(n);
    }
    if (after < 0.0f) {
        after = 0.0f;
        step = -g / float(n);
    }
    effect->activeGain = after;

    fade_.activeMask = 0;
    int handedIn = 0;
    // An effect parked at TailPosition gives 1e-6 + 0, below FullyOut, so it stays on the
    // fully-out path.
    if (g + after > FullyOut) {
        for (int c = 0; c < input_.channelCount; ++c) {
            if (!input_.isActive(c))
                continue;
            VectorMath::copy(fade_.channels[c], input_.channels[c], n, g, step);
            fade_.setActive(c);
        }
        // Remembers which channels went in, so they can be zeroed if the effect hands none back.
        handedIn = fade_.activeMask;
        effect->renderAudio(&fade_, n);
        // Dry share of every channel the input had, wet share of every channel
        // the effect returned; a channel missing on one side is not read there.
        int const result = input_.activeMask | fade_.activeMask;
        for (int c = 0; c < input_.channelCount; ++c) {
            if (!((result >> c) & 1))
                continue;
            float* x = input_.channels[c];
            float const* wet = fade_.channels[c];
            bool const dry = input_.isActive(c);
            bool const processed = fade_.isActive(c);
            for (int i = 0; i < n; ++i) {
                // Dry weight is 1 - a² and wet weight is a. At a = 0.5 the dry share is 0.75 and
                // the wet 0.5; at either end one side is silent.
                float const a = g + step * float(i);
                float const d = dry ? x[i] * (1.0f - a * a) : 0.0f;
                x[i] = processed ? d + wet[i] * a : d;
            }
        }
        input_.activeMask = result;
    } else {
        // Fully out: the effect runs on nothing so its state keeps decaying.
        effect->renderAudio(&fade_, n);
    }
    if (fade_.activeMask != 0) {
        // What an effect returns after it faded out is its tail: it is not
        // heard, but the bus stays awake until the tail has died.
        fade_.clear(n);
        asleep_ = false;
        // A fade-out that ended this block parks just above 0, still below FullyOut.
        if (after == 0.0f)
            effect->activeGain = TailPosition;
    } else {
        // The effect returned nothing, so the channels it was handed are zeroed to leave the
        // scratch silent for the next effect.
        for (int c = 0; c < fade_.channelCount; ++c)
            if ((handedIn >> c) & 1)
                VectorMath::clear(fade_.channels[c], n);
    }
}

void EffectBus::updateMeter(int n) {
    // At least one meter value, and at most one per bus channel.
    int const count = std::clamp(meterControl->meterChannels(), 1, int(Bus::MaxChannels));
    // Per-block decay of 1 - 6·n·samplePeriod. At 48 kHz with 64 frames this is 0.992, which over
    // one second of blocks leaves about 0.24 % of a reading.
    float const decay = 1.0f - 0.2f * float(n) * BypassFadesPerSecond * context_->samplePeriod;
    // For a single meter, the loudest active channel drives it.
    if (count == 1) {
        float peak = 0.0f;
        for (int c = 0; c < input_.channelCount; ++c)
            if (input_.isActive(c))
                peak = std::max(peak, sparsePeak(input_.channels[c], n));
        // Readings are scaled by gain_, so they show the level after Volume but before any scaling
        // getBus applies.
        meter_[0] = std::max(meter_[0] * decay + 1e-8f, peak * gain_);
    } else {
        for (int c = 0; c < count; ++c) {
            if (input_.isActive(c))
                meter_[c] = std::max(meter_[c] * decay + 1e-8f, sparsePeak(input_.channels[c], n) * gain_);
            else
                meter_[c] *= decay;
        }
    }
    float sum = 0.0f;
    for (int c = 0; c < count; ++c)
        sum += meter_[c];
    meterControl->meterValues(meter_, count);
    // A sleeping bus skips updateMeter, so its readings would freeze. Staying awake until their
    // sum falls below MeterAwake lets them decay first.
    if (sum > MeterAwake)
        asleep_ = false;
}

}  // namespace tarvo
