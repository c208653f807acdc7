#include "engine/script/Script.h"

#include <cstring>

#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "engine/script/Parser.h"
#include "engine/script/ScriptModules.h"

namespace tarvo {
namespace {

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Script", nullptr},
    {"Script Path", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Script", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Status", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleStatus, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Script::kCount + 1);

Module* createScript(Module* parent, char const*) {
    return new Script(parent);
}

}  // namespace

Script::Script(Module* parent) : Module(parent) {
    void* const storage[] = {nullptr, &scriptPath, &scriptText, &status};
    initParams(kParams, storage, false);
    delete[] status.text;
    status.text = new char[SCRIPT_STRING_BYTES]();
    vm_.setStatusText(status.text);
    vm_.setOwner(this);
    vm_.setInterface(getInterface());
    vm_.setProgram(&compiled_);
}

Script::~Script() {
    // Controls point back at this script; drop them before the members go.
    compiled_.clear();
}

void Script::setInterface(ScriptInterface* names) {
    interface_ = names;
    vm_.setInterface(getInterface());
}

void Script::setLimits(ScriptLimits const& limits) {
    limits_ = limits;
    vm_.setLimits(limits);
}

void Script::setParameter(int index, ParamValue& value) {
    if (index == kStatus)
        return;  // written by the compiler and the VM only
    Module::setParameter(index, value);
    if (index == kScript)
        compile();
}

void Script::compile() {
    status.text[0] = 0;
    compiled_.clear();
    initResult_ = 0;
    char const* defines = nullptr;
    if (Module* parent = getParent()) {
        int const definesIndex = parent->findParameter("Script Defines");
        if (definesIndex >= 0)
            defines = parent->getText(definesIndex);
    }
    Parser parser(limits_);
    char const* text = scriptText.get() != nullptr ? scriptText.get() : "";
    bool const ok = parser.parse(text, defines, getInterface(), this, compiled_, status.text);
    if (status.text[0] != 0)
        debugText(status.text);
    if (!ok) {
        if (text[0] != 0)
            errorText("Script failed to load!");
        return;
    }
    initResult_ = getInterface()->initScript(this);
}

void Script::controlChanged(int) {
    ++uiChangeCounter;
}

void registerScriptModules(ModuleRegistry& registry) {
    registry.registerClass("Script", &createScript);
}

}  // namespace tarvo
