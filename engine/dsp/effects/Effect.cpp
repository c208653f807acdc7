/*
 * Implements the bus-effect base. It binds parameters with a pointer to each Normalized member,
 * inserts and removes effect modulators through the EffectMods row, and relinks modulators aimed
 * at the same parameter into chains. Its tail countdown decides each block whether the effect
 * processes, rings out or stays idle. relinkModulators is the hub: list changes call it directly,
 * and applyModulatedValue is how the last modulator of a chain writes into a member.
 */
#include "engine/dsp/effects/Effect.h"

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/VectorMath.h"
#include "engine/dsp/effects/EffectMod.h"
#include "engine/model/Context.h"

namespace tarvo {

Effect::Effect(Module* parent) : Module(parent) {}

Effect::~Effect() {
    // Modulators point into this effect; they go first, without relinking.
    beingDestroyed_ = true;
    destroyChildren();
}

void Effect::initEffectParams(Param const* table, void* const* storage) {
    int const count = Param::countOf(table);
    // The array is zero-initialised, so every non-Normalized row keeps a null entry and ownStorage
    // reports it as not modulatable.
    ownStorage_.reset(new double*[size_t(count)]());
    for (int i = 0; i < count; ++i)
        if (table[i].type == Param::Normalized)
            ownStorage_[size_t(i)] = static_cast<double*>(storage[i]);
    initParams(table, storage, true);
}

float Effect::samplePeriod() const { return context != nullptr ? context->samplePeriod : 1.0f / 44100.0f; }
float Effect::sampleRate() const { return context != nullptr ? context->sampleRate : 44100.0f; }

EffectBus* Effect::ownerBus() const {
    Module* parent = getParent();
    return parent != nullptr && parent->isType("EffectBus") ? static_cast<EffectBus*>(parent) : nullptr;
}

double* Effect::ownStorage(int index) const {
    if (!ownStorage_ || index < 0 || index >= getParameterCount())
        return nullptr;
    return ownStorage_[size_t(index)];
}

void Effect::setParameter(int index, ParamValue& value) {
    if (index == kEffectMods) {
        ModuleList* mods = modulators();
        Module* child = static_cast<Module*>(value.data);
        if (child != nullptr) {
            // A rejected child is destroyed here; once passed in, it is never handed back to the
            // caller.
            if (!acceptsChild(index, *child)) {
                Module::destruct(child);
                return;
            }
            child->setParent(this);
            auto* mod = static_cast<EffectMod*>(child);
            // A modulator added while audio runs gets its source, smoothing and rates set up
            // before its first block.
            if (context != nullptr)
                mod->initAudio(context);
            mods->insertDelete(value.count, child);
            hasModulators = mods->size() > 0;
            // resolveDest has to run before relinking, because the chain builder reads destIndex_.
            mod->resolveDest();
            relinkModulators();
            return;
        }
        Module* removed = mods->insertDelete(value.count, nullptr);
        hasModulators = mods->size() > 0;
        if (removed == nullptr)
            return;
        // The removed modulator may hold the stored value of its destination:
        // relink while it still exists, then let it go.
        relinkModulators();
        if (EffectBus* bus = ownerBus())
            if (IEffectHost* host = bus->host())
                host->forgetSubtree(removed);
        Module::destruct(removed);
        return;
    }
    // Bypass is only stored; subclasses are not told about it through parameterChanged.
    storeClamped(index, value);
    if (index != kBypass)
        parameterChanged(index);
}

void Effect::applyModulatedValue(int index, double value) {
    if (double* member = ownStorage(index)) {
        *member = value;
        parameterChanged(index);
    }
}

void Effect::relinkModulators() {
    if (beingDestroyed_ || !ownStorage_)
        return;
    ParamValue* values = getParameterValues();
    int const count = getParameterCount();
    // Bring every stored value home first: the chain that held it may be gone.
    for (int i = 0; i < count; ++i) {
        double* member = ownStorage_[size_t(i)];
        if (member == nullptr || values[i].data == member)
            continue;
        *member = *static_cast<double*>(values[i].data);
        values[i].data = member;
        parameterChanged(i);
    }
    ModuleList* mods = modulators();
    for (int m = 0; m < mods->size(); ++m) {
        auto* mod = static_cast<EffectMod*>(mods->at(m));
        int const d = mod->destIndex_;
        mod->lastInChain_ = false;
        // A modulator with no target, or one aimed at a non-Normalized row, joins no chain and
        // reads its own base_.
        if (d < 0 || ownStorage(d) == nullptr) {
            mod->baseSource_ = &mod->base_;
            continue;
        }
        EffectMod* previous = nullptr;
        // Scans for the latest earlier modulator on the same row, whose result_ then feeds this
        // one. With A and C on row 3 and B on row 5 in that order, A holds row 3's base, C reads
        // A's result_, and only C writes the member.
        for (int p = 0; p < m; ++p) {
            auto* other = static_cast<EffectMod*>(mods->at(p));
            if (other->destIndex_ == d)
                previous = other;
        }
        if (previous != nullptr) {
            previous->lastInChain_ = false;
            mod->baseSource_ = &previous->result_;
        } else {
            mod->base_ = *ownStorage(d);
            mod->baseSource_ = &mod->base_;
            // The first modulator of a chain captures the current value and takes over the
            // descriptor, so edits to the parameter land in base_ rather than in the member the
            // chain overwrites.
            values[d].data = &mod->base_;
        }
        mod->lastInChain_ = true;
        // Starting each chain at its base gives result_ a defined value before the first render.
        mod->result_ = *mod->baseSource_;
    }
}

void Effect::initAudio(Context* newContext) {
    context = newContext;
    tailCountdown = -1;
    firstBlock_ = true;
    if (context != nullptr) {
        // At 48 kHz this is 0.00125.
        rampRate = 60.0f * context->samplePeriod;
        for (Module* m : *modulators())
            static_cast<EffectMod*>(m)->initAudio(context);
    }
}

Effect::Block Effect::openBlock(Bus* bus, int n) {
    // A bus with fewer than two channels, or an empty block, never processes and leaves the
    // countdown untouched.
    if (bus == nullptr || bus->channelCount < 2 || n <= 0)
        return Block::Idle;
    bool const input = bus->isActive(0) || bus->isActive(1);
    if (!input && tailCountdown < 0)
        return Block::Idle;
    for (int c = 0; c < 2; ++c)
        if (!bus->isActive(c))
            VectorMath::clear(bus->channels[c], n);
    if (input) {
        // firstBlock_ becomes true only when signal arrives after the countdown had gone idle.
        firstBlock_ = tailCountdown < 0;
        tailCountdown = tailLength;
        return Block::Signal;
    }
    firstBlock_ = false;
    // Example with tailLength 4800 and n 512: nine tail blocks bring the countdown to 192. The
    // tenth brings it to -1 but still returns Tail, and the next silent block is Idle.
    tailCountdown -= n;
    if (tailCountdown < 0)
        tailCountdown = -1;
    return Block::Tail;
}

void Effect::meter(float value) {
    if (meterControl != nullptr)
        meterControl->meterValue(value);
}

void Effect::meter(float const* values, int count) {
    if (meterControl != nullptr)
        meterControl->meterValues(values, count);
}

}  // namespace tarvo
