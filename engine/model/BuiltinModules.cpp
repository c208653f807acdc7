// The one place where every module family registers its classes and tables.
#include "engine/model/ModuleFactory.h"
#include "engine/voice/StructuralModules.h"

namespace tarvo {

void registerBuiltinModules(ModuleRegistry& registry) {
    registerStructuralModules(registry);
}

}  // namespace tarvo
