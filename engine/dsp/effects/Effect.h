#pragma once
// The base of every bus effect. It holds Bypass and the list of effect
// modulators, the crossfade position the effect bus uses for click-free
// bypass, and the tail protocol that lets buses fall asleep:
//
// - channel 0 or 1 active: the tail countdown restarts at the tail length; an
//   effect that was idle first snaps its smoothed values to their targets;
// - both silent and the countdown idle (-1): the effect leaves the bus alone;
// - otherwise the countdown drops by the block length and the effect works on
//   zeroed input so its state rings out; below 0 it is idle again.
//
// Effects work on channels 0 and 1 only. openBlock zeroes whichever of the two
// is inactive before the effect reads it; effects mark what they write.
//
// Parameter changes: Effect::setParameter stores the value and calls
// parameterChanged(index), where subclasses derive their internal state from
// their members. Modulators (EffectMod) redirect the stored value of a
// modulated parameter to the first modulator of its chain, and the last one
// writes the modulated value into the member and calls parameterChanged: it
// runs on the audio thread every block, so it must not allocate.
//
// Threads: renderAudio on the audio thread; list changes on the message thread
// before audio or under the render lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/model/Module.h"

namespace tarvo {

class Bus;
class Context;
class EffectBus;
class EffectMod;

class Effect : public Module {
public:
    enum Index { kModule, kBypass, kEffectMods, kFirstOwn };
    // Flags of the "EffectMods" row: changing the list re-runs audio set-up.
    static constexpr uint32_t ModulatorListFlags = 0xC0000000u;

    explicit Effect(Module* parent);
    ~Effect() override;
    void setParameter(int index, ParamValue& value) final;

    virtual void initAudio(Context* context);
    virtual void renderAudio(Bus* bus, int n) = 0;
    // Whether the effect keys from the next effect bus (the bus keeps running on
    // that bus's signal while one of its effects does).
    virtual bool listensToNextBus() const { return false; }

    // The effect bus this effect sits in, or null.
    EffectBus* ownerBus() const;
    ModuleList* modulators() const { return getList(kEffectMods); }
    bool isBypassed() const { return bypass != 0; }
    bool isIdle() const { return tailCountdown < 0; }
    // Seconds per sample of the context (44.1 kHz before audio starts).
    float samplePeriod() const;
    float sampleRate() const;

    // Modulation support: where parameter `index` keeps its value in the
    // effect (not where its descriptor may currently point).
    double* ownStorage(int index) const;
    // Writes a modulated value into the member and lets the effect react.
    void applyModulatedValue(int index, double value);
    // Rebuilds every modulator chain from the list order and each Dest.
    void relinkModulators();
    // A Dest changed while audio runs: the chains are rebuilt on the audio
    // thread before the modulators' next block, never under its feet.
    void requestRelink() { relinkPending_.store(true, std::memory_order_release); }
    bool takeRelinkRequest() { return relinkPending_.exchange(false, std::memory_order_acq_rel); }

    int32_t bypass = 0;
    float activeGain = 1.0f;     // crossfade position: 0 dry, 1 processed
    bool hasModulators = false;
    Context* context = nullptr;
    int32_t tailCountdown = -1;  // samples of tail left; -1 idle
    int32_t tailLength = 0;
    float rampRate = 0.0f;       // 60 * seconds per sample

protected:
    enum class Block { Idle, Signal, Tail };

    // Binds the table; storage[1] must be &bypass, storage[2] null.
    void initEffectParams(Param const* table, void* const* storage);
    // Subclasses derive their state from the member behind `index`.
    virtual void parameterChanged(int index) = 0;
    // The tail protocol's opening (see the top of this file). After it
    // channels 0 and 1 both hold readable samples unless the result is Idle.
    Block openBlock(Bus* bus, int n);
    // True in the first block after initAudio or after going idle: smoothed
    // values jump to their targets.
    bool firstBlock() const { return firstBlock_; }
    // Sends one meter value (or several) to an attached meter.
    void meter(float value);
    void meter(float const* values, int count);
    // Ends a tail: the next block with signal starts like the first one.
    void goIdle() { tailCountdown = -1; }
    // Keeps a tail going for another tail length.
    void holdTail() { tailCountdown = tailLength; }

private:
    bool firstBlock_ = true;
    bool beingDestroyed_ = false;
    std::atomic<bool> relinkPending_{false};
    std::unique_ptr<double*[]> ownStorage_;
};

}  // namespace tarvo
