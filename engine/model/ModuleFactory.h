#pragma once
// Turns a type name into a new module. The catalogue of type names is fixed;
// module families register how to create their classes, one registration
// function per family (see BuiltinModules.cpp). A catalogue type whose class is
// not written yet is created as a parameter-only placeholder from its
// registered table (or its family's leading parameters), so descriptions that
// name it still read and write.
//
// Threads: message thread (description reading), before a module is reachable
// from the render path. Registration happens once, lazily, on first use.

#include <string>
#include <vector>

#include "engine/model/Param.h"

namespace tarvo {

class Module;

// A factory installed by a host program for types the engine does not know.
class CustomModuleFactory {
public:
    virtual ~CustomModuleFactory() = default;
    virtual Module* createModule(char const* typeName, Module* parent) = 0;
};

// Process-wide; null removes it. Built-in names always win.
void setCustomModuleFactory(CustomModuleFactory* factory);

enum class ModuleFamily {
    Structural,  // instrument, group, mapping, zone, voice group, effect bus, ...
    Condition,
    ModSource,   // "ModSource..." and "ModRouting"
    Filter,      // "Filter...": filters, per-voice utilities, oscillators
    Effect,      // "Effect..." except "EffectBus" and "EffectMod"
    EffectMod,
    Script,
    Data,        // "MidiFile", "DataFile", "Wavetable"
};

using ModuleCreateFn = Module* (*)(Module* parent, char const* typeName);

class ModuleRegistry {
public:
    // The class of a catalogue type is written: create it with `create`.
    void registerClass(char const* typeName, ModuleCreateFn create);
    // Only the table is known yet: placeholders bind it.
    void registerTable(char const* typeName, Param const* table);
};

struct ModuleFactory {
    // Type name, parent, list parameter of the parent to append to (or -1).
    // Returns the new module or null for an unrecognised name.
    static Module* create(char const* typeName, Module* parent, int listIndex);

    // The canonical catalogue name for `typeName` ("ConditionK" -> 
    // "ConditionKeyswitch"), or null when it is not a type.
    static char const* canonicalName(char const* typeName);
    static ModuleFamily familyOf(char const* canonicalTypeName);
    // Every catalogue name, in catalogue order.
    static std::vector<std::string> catalogue();
    // Whether the class of a catalogue type is written (not a placeholder).
    static bool hasClass(char const* typeName);
    // The table a placeholder of this type binds.
    static Param const* placeholderTable(char const* canonicalTypeName);
};

// One registration function per module family; BuiltinModules.cpp calls them all.
void registerBuiltinModules(ModuleRegistry& registry);

}  // namespace tarvo
