#pragma once
// Registers the effect classes that are written (the effect modulator, the
// dynamics family and the delay and modulation family) with the module
// registry; the other effect types stay table-only placeholders
// (CatalogueTables.h) until their classes exist.
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

void registerEffectClasses(ModuleRegistry& registry);

}  // namespace tarvo
