// The one place where every module family registers its classes and tables.
#include "engine/dsp/effects/EffectClasses.h"
#include "engine/dsp/filters/FilterClasses.h"
#include "engine/dsp/modulation/ModulationModules.h"
#include "engine/model/ModuleFactory.h"
#include "engine/script/ScriptModules.h"
#include "engine/voice/StructuralModules.h"

namespace tarvo {

void registerBuiltinModules(ModuleRegistry& registry) {
    registerStructuralModules(registry);
    registerModulationModules(registry);
    registerFilterClasses(registry);
    registerEffectClasses(registry);
    registerScriptModules(registry);
}

}  // namespace tarvo
