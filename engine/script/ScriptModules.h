#pragma once
// Registration of the script module family with the module factory.

namespace tarvo {

class ModuleRegistry;

// "Script", "MidiFile" and "DataFile".
void registerScriptModules(ModuleRegistry& registry);
// "MidiFile" and "DataFile" (called by registerScriptModules).
void registerFileModules(ModuleRegistry& registry);

}  // namespace tarvo
