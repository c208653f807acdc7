/*
 * Registers the five modulation module classes with the module registry under their class names.
 * Every class is built by one shared factory template that takes only the parent.
 */
#include "engine/dsp/modulation/ModulationModules.h"

#include "engine/dsp/modulation/ModRouting.h"
#include "engine/dsp/modulation/ModSourceADSR.h"
#include "engine/dsp/modulation/ModSourceCustom.h"
#include "engine/dsp/modulation/ModSourceLFO.h"
#include "engine/dsp/modulation/ModSourceStepSeq.h"
#include "engine/model/ModuleFactory.h"

namespace tarvo {
namespace {

// The name argument is ignored, so each class is constructed from its parent alone.
template <class T>
Module* make(Module* parent, char const*) {
    return new T(parent);
}

}  // namespace

void registerModulationModules(ModuleRegistry& registry) {
    registry.registerClass("ModSourceADSR", &make<ModSourceADSR>);
    registry.registerClass("ModSourceCustom", &make<ModSourceCustom>);
    registry.registerClass("ModSourceLFO", &make<ModSourceLFO>);
    registry.registerClass("ModSourceStepSeq", &make<ModSourceStepSeq>);
    registry.registerClass("ModRouting", &make<ModRouting>);
}

}  // namespace tarvo
