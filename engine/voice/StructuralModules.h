#pragma once
// Registration of the structural module classes: instrument, groups, mappings,
// zones, conditions, voice groups and effect buses.

namespace tarvo {

class ModuleRegistry;
void registerStructuralModules(ModuleRegistry& registry);

}  // namespace tarvo
