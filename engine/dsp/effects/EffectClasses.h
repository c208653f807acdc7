#pragma once
// Registers the effect classes with the module registry: the effect
// modulator and the dynamics, delay and modulation, tone, drive and colour,
// space, and rhythm and pitch families.
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

void registerEffectClasses(ModuleRegistry& registry);

}  // namespace tarvo
