#include "engine/script/ScriptInterface.h"

#include "engine/model/TextSink.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptTables.h"

namespace tarvo {

ScriptInterface::ScriptInterface() : externs_(createExternVars()) {}
ScriptInterface::~ScriptInterface() = default;

Variable* ScriptInterface::externVariable(int index) {
    return index >= 0 && index < EXTERN_VARIABLE_COUNT ? &externs_[index] : nullptr;
}

Variable* ScriptInterface::globalVariable(char const* name, int length) {
    std::string_view const key(name, size_t(length));
    for (GlobalKey& global : globalKeys_)
        if (global.name == key)
            return global.variable.get();
    GlobalKey& added = globalKeys_.emplace_back();
    added.name.assign(key);
    added.variable = std::make_unique<Variable>();
    added.variable->name = added.name.c_str();
    added.variable->nameLength = length;
    added.variable->allocArray(SCRIPT_GLOBAL_KEY_ELEMENTS);
    return added.variable.get();
}

int ScriptInterface::initScript(Script* script) {
    int const entry = script->compiled().callbackEntries[0];
    if (entry == 0)
        return 0;
    externs_[EXTERN_NI_CALLBACK_TYPE].scalar = 0;
    externs_[EXTERN_POLY_ID].scalar = SCRIPT_EVENT_SLOTS;
    VM& vm = script->vm();
    int wait = 0;
    int result = vm.run(entry, wait);
    while (result > 0)
        result = vm.resume(result, wait);
    if (result < 0)
        errorText(script->getStatus());
    return result;
}

}  // namespace tarvo
