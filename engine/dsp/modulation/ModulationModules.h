#pragma once
// Registration of the modulation classes: the four mod sources and the routing.
//
// Threads: called once from registerBuiltinModules (message thread).

namespace tarvo {

class ModuleRegistry;
void registerModulationModules(ModuleRegistry& registry);

}  // namespace tarvo
