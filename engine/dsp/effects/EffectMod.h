#pragma once
// Effect modulators: each modulates one "norm" parameter of the effect it
// belongs to from a controller, the bus's envelope follower, the previous
// modulator's output or a constant, optionally through a step LFO.
//
// Modulators on the same destination form a chain in list order: the first
// starts from the parameter's stored value (the effect's descriptor points at
// the chain's base, so user changes land there), each adds its share and
// passes the sum on, and the last clamps it to 0..1 and writes it into the
// effect. Effect::relinkModulators builds the chains; connectToDest asks the
// owning effect to rebuild them.
//
// Threads: renderAudio on the audio thread; parameter changes are single
// stores from any thread (Dest relinks the chains: before audio or under the
// render lock).

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class Bus;
class Context;
class Effect;
class EffectBus;

class IEffectMod : public Module {
public:
    using Module::Module;
    virtual void connectToDest() = 0;
};

class EffectMod : public IEffectMod {
public:
    enum Index {
        kModule, kActive, kSource, kCC, kSmooth, kLFO, kSteps, kStart, kLength, kRate, kSync, kRetrig,
        kRandomize, kRamp, kRateMod, kDepthMod, kInvert, kDepth, kDest, kCount
    };
    enum Source { Constant, PitchBend, Aftertouch, MidiCC, EnvFollower, PrevMod };
    static constexpr int MaxSteps = 128;
    static constexpr int DefaultSteps = 16;
    // Trigger flags the effect bus passes: a new start after silence, a jump
    // of the bar position.
    static constexpr int TriggerSilence = 1;
    static constexpr int TriggerBarJump = 2;

    explicit EffectMod(Module* parent);
    void setParameter(int index, ParamValue& value) override;
    void connectToDest() override;

    void initAudio(Context* context);
    // The bus argument is not used: modulators produce control values only.
    void renderAudio(Bus* bus, int n, int triggers);
    // true: follow the song position; false: restart at Start with the next block.
    void retriggerLFO(bool resync);
    void setNumSteps(int count);
    int numSteps() const { return numSteps_; }

    // The effect parameter index Dest names, or -1.
    int destParameter() const { return destIndex_; }
    // The last LFO step entered (for an editor).
    int shownStep() const { return shownStep_; }
    double result() const { return result_; }

    int32_t active = 1;
    int32_t source = Constant;
    int32_t cc = 1;
    double smooth = 0.0;
    int32_t lfo = 0;
    double steps[MaxSteps] = {};
    int32_t start = 0;
    int32_t length = DefaultSteps;
    double rate = 0.5;
    int32_t sync = 0;
    int32_t retrig = 1;
    double randomize = 0.0;
    double ramp = 1.0;
    double rateMod = 0.5;
    double depthMod = 0.5;
    int32_t invert = 0;
    double depth = 0.5;
    int32_t dest = 0;

private:
    friend class Effect;

    Effect* owner() const;
    EffectBus* ownerBus() const;
    void setSource();
    void setSmoothing();
    void setRate();
    void setDepth();
    void setNextLevel();
    void resolveDest();
    float stepLevel(int index);
    float randomized(float level);
    double stepsPerSample() const;

    // The option list of Dest differs per owning effect, so a modulator with
    // an owner binds its own copy of the table.
    Param table_[kCount + 1];
    char destOptions_[1024] = {};
    int32_t numSteps_ = DefaultSteps;

    Context* context_ = nullptr;
    float constantOne_ = 1.0f;
    float const* source_ = &constantOne_;
    float value_ = 0.0f;
    float smoothing_ = 1.0f;
    double rateFactor_ = 0.5;     // steps per second, or steps per beat in "per beat"
    double rateModExponent_ = 0.0;
    float depthModAmount_ = 0.0f;
    float signedDepth_ = 0.25f;
    double phase_ = 0.0;
    int stepIndex_ = 0;
    float currentLevel_ = 0.0f;
    float nextLevel_ = 0.0f;
    float effectiveRamp_ = 1.0f;
    int64_t clock_ = 0;
    bool clockValid_ = false;

    // Chain wiring (Effect::relinkModulators).
    double base_ = 0.0;
    double const* baseSource_ = &base_;
    double result_ = 0.0;
    bool lastInChain_ = false;
    int destIndex_ = -1;
    int shownStep_ = -1;
};

}  // namespace tarvo
