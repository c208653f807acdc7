/*
 * Registers each structural module class with the module registry under its class name, with a
 * factory that builds the object from its parent module. Each factory gets a name argument and
 * ignores it. The four condition names all build one Condition class; a template parameter fixes
 * the kind for each name, so every entry is still a plain function pointer.
 */
#include "engine/voice/StructuralModules.h"

#include "engine/dsp/EffectBus.h"
#include "engine/model/ModuleFactory.h"
#include "engine/voice/Condition.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

// One instantiation per class gives a function of the registry's factory signature that builds T
// from the parent alone.
template <class T>
Module* make(Module* parent, char const*) {
    return new T(parent);
}

// The kind is a template argument, not a runtime value, so each condition name gets its own
// function pointer with its kind built in.
template <Condition::Kind K>
Module* makeCondition(Module* parent, char const*) {
    return new Condition(parent, K);
}

}  // namespace

void registerStructuralModules(ModuleRegistry& registry) {
    registry.registerClass("Instrument", &make<Instrument>);
    registry.registerClass("Group", &make<Group>);
    registry.registerClass("Mapping", &make<Mapping>);
    registry.registerClass("Zone", &make<Zone>);
    registry.registerClass("VoiceGroup", &make<VoiceGroup>);
    registry.registerClass("EffectBus", &make<EffectBus>);
    registry.registerClass("ConditionAlternate", &makeCondition<Condition::Kind::Alternate>);
    registry.registerClass("ConditionController", &makeCondition<Condition::Kind::Controller>);
    registry.registerClass("ConditionKeyswitch", &makeCondition<Condition::Kind::Keyswitch>);
    registry.registerClass("ConditionRandom", &makeCondition<Condition::Kind::Random>);
}

}  // namespace tarvo
