#pragma once
// Parameter tables of the catalogue types whose classes are not written yet.
// Each function registers the tables of one family with the registry, so the
// factory can create parameter-only placeholders that read and write every
// value of a description faithfully. When a class is written, its table moves
// into the class's own .cpp and its row here goes away.
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

// The "Effect..." types whose classes are not written yet (see effects/EffectClasses.h).
void registerEffectTables(ModuleRegistry& registry);

}  // namespace tarvo
