#pragma once
// The virtual machine that runs one script's bytecode. A run starts at a
// callback's entry position with an empty stack and ends at END, at an error
// (message in the status text) or when a built-in asks to wait, in which case
// the position to resume at is returned.
//
// Threads: runs happen on the audio thread, one at a time. A run allocates
// nothing except for array declarations, which only "on init" contains.

#include <cstdint>

#include "engine/script/CompiledScript.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/Variable.h"

namespace tarvo {

class Script;
class ScriptInterface;
struct ScriptFunction;

// One stack slot: an integer value, a variable reference and an element index.
// The slot is a string only when the referenced variable is of a string kind;
// an integer variable or array element keeps its reference too, so built-ins
// that take a variable can be given one. Arithmetic always uses `value`.
struct StackSlot {
    int32_t value;
    int32_t index;
    Variable* ref;
};

class VM {
public:
    VM();
    VM(VM const&) = delete;
    VM& operator=(VM const&) = delete;

    void setProgram(CompiledScript* program) { program_ = program; }
    void setStatusText(char* status) { status_ = status; }  // 128 bytes
    void setInterface(ScriptInterface* names) { interface_ = names; }
    void setOwner(Script* owner) { owner_ = owner; }
    void setLimits(ScriptLimits const& limits) { limits_ = limits; }

    // -1 after an error (message in the status text), 0 after END (wait = 0), or
    // the position to resume at with `wait` > 0 in microseconds.
    int run(int position, int& wait);
    // Like run, but continues the jump and work counts of the previous run
    // (used to resume "on init", which counts as one run in all).
    int resume(int position, int& wait);

    // For built-ins.
    StackSlot& slot(int index) { return stack_[index]; }
    bool isString(int index) const { return stack_[index].ref != nullptr && stack_[index].ref->isString(); }
    // The slot's text; an integer slot is stringized first.
    char const* text(int index);
    void stringize(int index);
    // Joins the text of `index + 1` to that of `index`, in `index`'s stack string.
    void concatenate(int index);
    void setInt(int index, int32_t value) { stack_[index] = {value, 0, nullptr}; }
    // The slot becomes an empty string held in its stack string, whose buffer
    // (128 bytes) is returned for the built-in to fill.
    char* setStringResult(int index);
    // Charges work for the elements a built-in is about to touch. False when the
    // run's budget is spent: the built-in should then do nothing; the run ends
    // with an error after it returns.
    bool chargeWork(int64_t units);

    ScriptFunction const* currentFunction() const { return function_; }
    char* statusText() { return status_; }
    ScriptInterface* interface() const { return interface_; }
    Script* owner() const { return owner_; }
    CompiledScript* program() const { return program_; }
    ScriptLimits const& limits() const { return limits_; }
    int64_t workDone() const { return work_; }
    int jumpsTaken() const { return jumps_; }

private:
    int execute(int position, int& wait);
    int fail(char const* message);
    bool allocate(Variable* variable, int32_t size);

    StackSlot stack_[SCRIPT_STACK_SLOTS] = {};
    Variable stackStrings_;  // one 128-byte element per stack slot
    CompiledScript* program_ = nullptr;
    char* status_ = nullptr;
    char fallbackStatus_[SCRIPT_STRING_BYTES] = {};
    ScriptInterface* interface_ = nullptr;
    Script* owner_ = nullptr;
    ScriptFunction const* function_ = nullptr;
    ScriptLimits limits_;
    int jumps_ = 0;
    int64_t work_ = 0;
    bool workExceeded_ = false;
};

}  // namespace tarvo
