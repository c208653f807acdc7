/*
 * Implements an effect modulator. It follows a source (a constant, a host controller slot, or a
 * value published on the bus), smooths it, can drive a step LFO with it, and adds the scaled
 * result to the base of one Normalized parameter of the owning effect. Setters turn raw parameters
 * into derived fields (source_, smoothing_, rateFactor_, signedDepth_ and others) that renderAudio
 * reads each block; initAudio runs all of them and then retriggers the LFO.
 * Effect::relinkModulators decides where baseSource_ points and which modulator of a chain writes
 * the member.
 */
#include "engine/dsp/effects/EffectMod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/blocks/MusicalRatio.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Steps" is a list of up to 128 levels (default: one sine cycle in 16 steps,
// filled in by the class). "Dest" names the owning effect's Normalized
// parameters; the modulator builds that option list when it is constructed.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectMod", nullptr},
    {"Active", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Source", nullptr, 0, 0, 5, 0, 1, Integer, StylePlain, "Constant|Pitch Bend|Aftertouch|MIDI CC|Env Follower|Prev Mod", nullptr},
    {"CC", nullptr, 0, 1, 127, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Smooth", "s", 0.01, 0, 10, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"LFO", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Steps", nullptr, -1, 0, 1, 0, 0, Real, StyleMix, nullptr, nullptr},
    {"Start", nullptr, 0, 0, 128, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Length", nullptr, 1, 16, 128, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Rate", nullptr, 0.01, 0.5, 100, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "per sec|per beat", nullptr},
    {"Retrig", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Randomize", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Ramp", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Rate Mod", "x", 0.01, 0.5, 100, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Depth Mod", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Invert", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Depth", "%", 0, 0.5, 100, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Dest", nullptr, 0, 0, 127, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// Keeps the table in step with the index enum: kCount rows plus the null terminator.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectMod::kCount + 1);

// Ramp settings up to this keep large jumps between steps sharp.
constexpr float SharpRampLimit = 0.99f;
// With Ramp at or below SharpRampLimit, a level change of at least LargeJump gets no ramp. Above
// that Ramp, every change glides.
constexpr float LargeJump = 0.99f;
// Rate Mod: e^(k * value) with k = (x - 0.5) * ln(10000), so 0 and 100 % of
// the knob span 1/100 to 100 times the rate at a source of 1.
constexpr double RateModSpan = 9.21034;

}  // namespace

EffectMod::EffectMod(Module* parent) : IEffectMod(parent) {
    // Each modulator copies the table so it can point Dest at its own option string without
    // touching the shared one.
    std::copy(std::begin(kParams), std::end(kParams), table_);
    // Dest lists the owning effect's Normalized parameters by name.
    if (parent != nullptr) {
        Param const* effectTable = parent->getParameterList();
        int names = 0;
        size_t used = 0;
        for (int i = 0; effectTable != nullptr && effectTable[i].name != nullptr; ++i) {
            if (effectTable[i].type != Param::Normalized)
                continue;
            size_t const length = std::strlen(effectTable[i].name);
            // Stops at the first name that would not fit together with a separator and the
            // terminator, keeping the names before it. Normalized rows named Mix and Time give
            // "Mix|Time" with max 1.
            if (used + length + 2 > sizeof(destOptions_))
                break;
            if (names > 0)
                destOptions_[used++] = '|';
            std::memcpy(destOptions_ + used, effectTable[i].name, length);
            used += length;
            ++names;
        }
        destOptions_[used] = 0;
        if (names > 0) {
            table_[kDest].options = destOptions_;
            table_[kDest].max = names - 1;
        }
    }
    for (int k = 0; k < DefaultSteps; ++k)
        steps[k] = std::sin(2.0 * std::numbers::pi * k / DefaultSteps);
    void* const storage[] = {nullptr, &active, &source, &cc, &smooth, &lfo, steps, &start, &length, &rate,
                             &sync, &retrig, &randomize, &ramp, &rateMod, &depthMod, &invert, &depth, &dest};
    // Without an owner there is nothing to name: the shared table serves (and
    // outlives the module, as every other class's table does).
    initParams(table_[kDest].options != nullptr ? table_ : kParams, storage, true);
    // The Steps row reports numSteps_ elements rather than the 128 of the store.
    getParameterValues()[kSteps].count = numSteps_;
    // initParams wrote the table default into the first elements: the sine again.
    for (int k = 0; k < DefaultSteps; ++k)
        steps[k] = std::sin(2.0 * std::numbers::pi * k / DefaultSteps);
    // Only the index is resolved here. Chaining waits until relinkModulators runs with the
    // modulator in a list.
    resolveDest();
}

// Null when there is no parent or the parent is not an Effect.
Effect* EffectMod::owner() const { return dynamic_cast<Effect*>(getParent()); }

EffectBus* EffectMod::ownerBus() const {
    Effect* effect = owner();
    return effect ? effect->ownerBus() : nullptr;
}

void EffectMod::setNumSteps(int count) {
    numSteps_ = std::clamp(count, 1, MaxSteps);
    getParameterValues()[kSteps].count = numSteps_;
}

void EffectMod::setParameter(int index, ParamValue& value) {
    if (index == kSteps) {
        // Writing at or past the end grows the list; the store holds 128.
        int const element = value.count;
        // An out-of-range element or a null value is ignored, and an accepted value is clamped to
        // -1..1.
        if (element < 0 || element >= MaxSteps || value.data == nullptr)
            return;
        if (element >= numSteps_)
            setNumSteps(element + 1);
        steps[element] = std::clamp(*static_cast<double*>(value.data), -1.0, 1.0);
        return;
    }
    storeClamped(index, value);
    switch (index) {
    case kSource:
    case kCC: setSource(); break;
    case kSmooth: setSmoothing(); break;
    case kRate:
    case kSync:
    case kRateMod: setRate(); break;
    case kDepthMod:
    case kInvert:
    case kDepth: setDepth(); break;
    case kDest:
        resolveDest();
        // While audio runs, the rebuild is deferred to the audio thread. Otherwise it happens now,
        // but connectToDest relinks only if this modulator is already in its owner's list.
        if (Effect* effect = owner(); effect != nullptr && effect->context != nullptr)
            effect->requestRelink();
        else
            connectToDest();
        break;
    default: break;
    }
}

void EffectMod::resolveDest() {
    destIndex_ = -1;
    Module* effect = getParent();
    Param const* effectTable = effect ? effect->getParameterList() : nullptr;
    int seen = 0;
    for (int i = 0; effectTable != nullptr && effectTable[i].name != nullptr; ++i) {
        if (effectTable[i].type != Param::Normalized)
            continue;
        // dest counts Normalized rows only. If those sit at indices 3 and 5, dest 1 gives
        // destIndex_ 5, and a dest past the last one leaves -1.
        if (seen++ == dest) {
            destIndex_ = i;
            return;
        }
    }
}

void EffectMod::connectToDest() {
    Effect* effect = owner();
    if (effect == nullptr)
        return;
    for (Module* m : *effect->modulators())
        if (m == this) {
            effect->relinkModulators();
            return;
        }
}

void EffectMod::setSource() {
    // Constant one is the fallback whenever the needed bus or host is missing. Controller slots
    // 128 and 129 carry pitch bend and aftertouch, and each CC uses its own number.
    source_ = &constantOne_;
    EffectBus* bus = ownerBus();
    IEffectHost* host = bus ? bus->host() : nullptr;
    switch (source) {
    case PitchBend:
        if (host)
            source_ = host->controllerSlot(128);
        break;
    case Aftertouch:
        if (host)
            source_ = host->controllerSlot(129);
        break;
    case MidiCC:
        if (host)
            source_ = host->controllerSlot(std::clamp(int(cc), 0, 127));
        break;
    case EnvFollower:
        if (bus)
            source_ = &bus->envelopeFollower;
        break;
    case PrevMod:
        if (bus)
            source_ = &bus->previousModulator;
        break;
    default: break;
    }
}

void EffectMod::setSmoothing() {
    // Settings up to 0.01 are taken directly as seconds. Above that, the knob maps to 0.01 ×
    // 1000^smooth: 0.5 gives about 0.32 s and 1 gives 10 s.
    double const seconds = smooth <= 0.01 ? smooth : 0.01 * std::pow(1000.0, smooth);
    double const sampleRate = context_ ? context_->sampleRate : 44100.0;
    double const blockSize = context_ ? context_->renderBlockSize : 64.0;
    // This is a per-sample factor floored at one render block. A zero Smooth with 64-sample blocks
    // gives 1/64, which renderAudio turns into a full jump per block.
    smoothing_ = float(1.0 / std::max(blockSize, sampleRate * seconds));
}

void EffectMod::setRate() {
    // A rate of 0, 0.5 and 1 gives 0.01, 1 and 100 respectively.
    double const r = 0.01 * std::pow(10000.0, rate);
    rateFactor_ = sync == 1 ? musicalRatio(r) : r;
    // Within 0.0005 of the centre the exponent is zero, so Rate Mod leaves the rate alone.
    rateModExponent_ = std::fabs(rateMod - 0.5) > 0.0005 ? (rateMod - 0.5) * RateModSpan : 0.0;
}

void EffectMod::setDepth() {
    double const d = depth * depth;
    signedDepth_ = float(invert ? -d : d);
    // depthMod values of 0, 0.5 and 1 give -1, 0 and 1. renderAudio uses the sign to choose how
    // value_ scales the LFO level.
    depthModAmount_ = float((6.0 - 4.0 * depthMod) * depthMod * depthMod - 1.0);
}

double EffectMod::stepsPerSample() const {
    if (context_ == nullptr)
        return 0.0;
    // From the base rate every block: multiplying the running rate would
    // compound into infinity within a second at full Rate Mod.
    double const modulated = rateFactor_ * std::exp(rateModExponent_ * double(value_));
    // Per second divides by the sample rate, while per beat multiplies by the context's beats per
    // sample.
    return sync == 1 ? modulated * context_->beatsPerSample : modulated / double(context_->sampleRate);
}

float EffectMod::stepLevel(int index) {
    int const first = std::clamp(int(start), 0, MaxSteps - 1);
    // Start is clamped into the store, and reads past the store's end stay on its last element.
    return float(steps[std::min(first + index, MaxSteps - 1)]);
}

float EffectMod::randomized(float level) {
    if (randomize <= 0.0)
        return level;
    double u = 0.0;
    if (EffectBus* bus = ownerBus())
        if (IEffectHost* host = bus->host())
            u = double(host->nextRandom()) * (1.0 / 1073741824.0);  // [0, 2)
    // With u in [0, 2), the factor runs from 1 - 2·randomize up to just under 1. For example,
    // randomize 0.5 with u 1 halves the level.
    return float(level * (1.0 + randomize * (u - 2.0)));
}

void EffectMod::setNextLevel() {
    int const count = std::clamp(int(length), 1, MaxSteps);
    int const following = stepIndex_ + 1 >= count ? 0 : stepIndex_ + 1;
    nextLevel_ = randomized(stepLevel(following));
    bool const jump = std::fabs(currentLevel_ - nextLevel_) >= LargeJump;
    // Example: levels 1 then 0 with Ramp 0.5 make a jump of 1, so effectiveRamp_ is 0 and the step
    // snaps.
    effectiveRamp_ = float(ramp <= SharpRampLimit && jump ? 0.0 : ramp);
}

void EffectMod::retriggerLFO(bool resync) {
    int const count = std::clamp(int(length), 1, MaxSteps);
    if (resync && context_ != nullptr) {
        double beats = context_->songPosition - context_->barStart;
        // A position slightly before the bar start counts as the bar start.
        if (beats < 0.0 && beats > -0.1)
            beats = 0.0;
        // In per-second mode, the rate is divided by beats per second, so 2 steps/s at 120 bpm is
        // 1 step per beat.
        double const stepsPerBeat = sync == 1 ? rateFactor_ : rateFactor_ / std::max(context_->tempo / 60.0, 1e-9);
        double position = std::max(beats, 0.0) * stepsPerBeat;
        double const whole = std::floor(position);
        stepIndex_ = int(std::fmod(whole, double(count)));
        // phase_ counts down from 1 to 0 over a step, so 2.5 steps into the bar gives step 2 with
        // 0.5 of it left.
        phase_ = 1.0 - (position - whole);
        currentLevel_ = randomized(stepLevel(stepIndex_));
    } else {
        // The next block begins step Start.
        stepIndex_ = count - 1;
        phase_ = 0.0;
        currentLevel_ = randomized(stepLevel(stepIndex_));
    }
    shownStep_ = stepIndex_;
    setNextLevel();
}

void EffectMod::initAudio(Context* context) {
    context_ = context;
    setSource();
    setSmoothing();
    setRate();
    setDepth();
    // The smoother starts at the source value instead of gliding up from zero.
    value_ = *source_;
    clock_ = context ? context->sampleCounter : 0;
    clockValid_ = context != nullptr;
    retriggerLFO(false);
}

void EffectMod::renderAudio(Bus*, int n, int triggers) {
    if (context_ == nullptr)
        return;
    Effect* effect = static_cast<Effect*>(getParent());
    // A deferred Dest change is applied before this block reads baseSource_ or lastInChain_.
    if (effect->takeRelinkRequest())
        effect->relinkModulators();
    float out = 0.0f;
    if (active) {
        // At most the whole way in one block (blocks may outgrow the render block size).
        value_ += (*source_ + 1e-8f - value_) * std::min(1.0f, float(n) * smoothing_);
        // Resetting a non-finite value keeps one bad source reading from carrying into later
        // blocks.
        if (!std::isfinite(value_))
            value_ = 0.0f;
        if (lfo) {
            // With Retrig on, a trigger restarts the LFO, aligning it to the bar only when per
            // beat and playing. With Retrig off, per-beat mode still realigns to the bar.
            if (triggers != 0) {
                bool const perBeat = sync == 1;
                if (retrig)
                    retriggerLFO(perBeat && context_->playing);
                else if (perBeat)
                    retriggerLFO(true);
            }
            int64_t const now = context_->sampleCounter;
            // Elapsed time comes from the sample counter rather than n, so blocks the modulator
            // skipped still advance the LFO. A counter that moved backwards counts as zero.
            double const elapsed = clockValid_ ? double(std::max<int64_t>(now - clock_, 0)) : 0.0;
            clock_ = now;
            clockValid_ = true;
            phase_ -= elapsed * stepsPerSample();
            if (!(phase_ > -1e12))  // not finite or absurd: start the step again
                phase_ = 0.0;
            if (phase_ < 0.0) {
                // Whole steps passed since the last block, however long it was.
                int const count = std::clamp(int(length), 1, MaxSteps);
                // Example: phase_ -2.3 gives passed 3 and phase_ 0.7, and the step index advances
                // 3 modulo Length.
                double const passed = std::ceil(-phase_);
                phase_ += passed;
                int const advance = int(std::fmod(passed, double(count)));
                stepIndex_ = (stepIndex_ + advance) % count;
                // After exactly one step, the level drawn ahead of time is used, so the new step
                // starts where the ramp ended. After several steps, a fresh level is drawn.
                currentLevel_ = passed == 1.0 ? nextLevel_ : randomized(stepLevel(stepIndex_));
                shownStep_ = stepIndex_;
                setNextLevel();
            }
            float level = currentLevel_;
            if (phase_ < effectiveRamp_)
                level = nextLevel_ + (currentLevel_ - nextLevel_) * float(phase_ / effectiveRamp_);
            float const a = depthModAmount_;
            // a = 1 multiplies the level by value_, a = -1 by 1 - value_, and a = 0 leaves it
            // unchanged.
            out = a > 0.0f ? (1.0f + a * (value_ - 1.0f)) * level : (1.0f + a * value_) * level;
        } else {
            out = value_;
        }
    }
    // Publishes this output for a following modulator whose source is Prev Mod; an inactive
    // modulator publishes 0.
    if (EffectBus* bus = ownerBus())
        bus->previousModulator = out;
    // Example: base 0.4, out 0.5 and depth 0.6 (squared 0.36) give 0.58. An inactive modulator
    // adds nothing, so a last-in-chain one writes its base back.
    result_ = *baseSource_ + double(out * signedDepth_);
    if (!lastInChain_ || destIndex_ < 0)
        return;
    double const clamped = std::clamp(result_, 0.0, 1.0);
    // Writing only on change avoids calling parameterChanged on blocks where the clamped value
    // stays the same.
    if (double* member = effect->ownStorage(destIndex_); member != nullptr && *member != clamped)
        effect->applyModulatedValue(destIndex_, clamped);
}

}  // namespace tarvo
