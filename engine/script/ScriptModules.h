#pragma once
// Registration of the script module family with the module factory.

namespace tarvo {

class ModuleRegistry;

void registerScriptModules(ModuleRegistry& registry);

}  // namespace tarvo
