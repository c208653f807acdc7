#pragma once
// The script module: holds a script text, compiles it, runs its "on init" code
// and publishes every control the script declares as one more parameter
// (index 4 + control index), so the host, the editor and presets read and set
// script controls like any other parameter. Its fixed parameters are the type
// name, where the text came from, the text itself (setting it recompiles) and
// the status text (the compile error with its line, or the last message).
//
// Threads: the text is set on the message thread, inside the engine's render
// lock; callbacks run on the audio thread through vm(). A host-side control
// change (any thread) stores the value and bumps counters only; its callback
// runs on the audio thread at the next block.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/Module.h"
#include "engine/script/CompiledScript.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/VM.h"

namespace tarvo {

class Instrument;
class UIControl;

class Script : public Module {
public:
    enum Index { kModule, kScriptPath, kScript, kStatus, kCount };

    explicit Script(Module* parent);
    ~Script() override;
    void setParameter(int index, ParamValue& value) override;

    // The interface shared by the instrument's scripts. Without one set here,
    // a script inside an instrument uses the instrument's event layer, and
    // any other script a private interface. Set before the text.
    void setInterface(ScriptInterface* names);
    ScriptInterface* getInterface();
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

    // Rebuilds the parameter list from the controls.
    void updateParamList();
    // Maps the instrument's MIDI controllers onto controls that name one.
    void assignMidiCCs();
    void resetMeters();
    // The parameter index of control `controlIndex`.
    static int parameterOf(int controlIndex) { return kCount + controlIndex; }

    // A control's value, text or meter changed from the script side: the
    // engine's change counter rises and the host is told.
    void controlChanged(int controlIndex);
    // Control ranges the script moved at run time (set_control_par): counted
    // on the audio thread, applied to the parameter table by the message
    // thread while it holds the render lock.
    std::atomic<uint32_t> rangeChanges{0};
    uint32_t seenRangeChanges = 0;  // message thread
    // Copies the controls' current ranges into their parameter definitions
    // and re-derives their normalised values; true when any range moved.
    bool applyControlRanges();
    // Bumped by host-side control changes that have a callback to run.
    std::atomic<uint32_t> uiChangeCounter{0};
    uint32_t seenUiChanges = 0;  // audio thread

    TextValue scriptPath;
    TextValue scriptText;
    TextValue status;  // always a 128-byte buffer

private:
    void compile();
    void setControl(UIControl* control, Param const& def, ParamValue& value);
    void hostChanged(UIControl* control);
    Instrument* instrument() const;

    CompiledScript compiled_;
    VM vm_;
    ScriptLimits limits_;
    ScriptInterface* interface_ = nullptr;
    int initResult_ = 0;
    std::vector<Param> paramTable_;
    std::vector<std::string> optionTexts_;  // one per control ("a|b|c|")
    std::unique_ptr<ScriptInterface> ownInterface_;
};

}  // namespace tarvo
