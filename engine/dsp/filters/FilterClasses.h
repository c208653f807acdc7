#pragma once
// Registers the per-voice chain's classes (filters, utility processors,
// oscillators) with the module registry; chain types without a class yet stay
// table-only placeholders (CatalogueTables.h).
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

void registerFilterClasses(ModuleRegistry& registry);

}  // namespace tarvo
