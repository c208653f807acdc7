#pragma once
// Registers the per-voice chain's classes (filters, utility processors,
// oscillators, the time-stretcher and the Wavetable container) with the
// module registry.
//
// Threads: called once from registerBuiltinModules (message thread).

#include "engine/model/ModuleFactory.h"

namespace tarvo {

void registerFilterClasses(ModuleRegistry& registry);

}  // namespace tarvo
