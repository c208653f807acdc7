#pragma once
// The script module: holds a script text, compiles it and runs its "on init"
// code. Its fixed parameters are the type name, where the text came from, the
// text itself (setting it recompiles) and the status text (the compile error
// with its line, or the last message).
//
// Threads: the text is set on the message thread, inside the engine's render
// lock; callbacks run on the audio thread through vm().

#include <vector>

#include "engine/model/Module.h"
#include "engine/script/CompiledScript.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/VM.h"

namespace tarvo {

class UIControl;

class Script : public Module {
public:
    enum Index { kModule, kScriptPath, kScript, kStatus, kCount };

    explicit Script(Module* parent);
    ~Script() override;
    void setParameter(int index, ParamValue& value) override;

    // The interface shared by the instrument's scripts; without one the script
    // uses a private interface. Set before the text.
    void setInterface(ScriptInterface* names);
    ScriptInterface* getInterface() { return interface_ != nullptr ? interface_ : &ownInterface_; }
    // Bounds for outside input; set before the text.
    void setLimits(ScriptLimits const& limits);

    char const* getStatus() const { return status.get() != nullptr ? status.get() : ""; }
    int getScriptErrorPos() const { return compiled_.errorPosition; }
    std::vector<UIControl*> const& getUIControls() const { return compiled_.controls; }
    CompiledScript& compiled() { return compiled_; }
    VM& vm() { return vm_; }
    bool isCompiled() const { return compiled_.ready(); }
    // The result of the last "on init" run: -1 error, 0 done (also without one).
    int initResult() const { return initResult_; }

    // A control's value or a meter changed from the script side.
    void controlChanged(int controlIndex);
    uint32_t uiChangeCounter = 0;

    TextValue scriptPath;
    TextValue scriptText;
    TextValue status;  // always a 128-byte buffer

private:
    void compile();

    CompiledScript compiled_;
    VM vm_;
    ScriptLimits limits_;
    ScriptInterface* interface_ = nullptr;
    int initResult_ = 0;
    ScriptInterface ownInterface_;
};

}  // namespace tarvo
