#pragma once
// Registers the effect classes with the module registry (the effect
// modulator and the dynamics, delay and modulation, tone, and drive and colour
// families); effect types without a class yet stay table-only placeholders
// (CatalogueTables.h).
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

void registerEffectClasses(ModuleRegistry& registry);

}  // namespace tarvo
