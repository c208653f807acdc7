#pragma once
// What compiling one script text produces: the instruction array, the callback
// entry table and the script's variables (with their controls). It keeps its
// own copy of the source, because variable names and string literals in the
// program point into it.
//
// Threads: built on the message thread; read by the VM on the audio thread.

#include <memory>
#include <string>
#include <vector>

#include "engine/script/Opcode.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/Superinstructions.h"
#include "engine/script/Variable.h"

namespace tarvo {

class UIControl;

struct CompiledScript {
    std::string source;
    // Position 0 is never used, so an entry position of 0 means "no callback".
    std::vector<Instruction> program;
    // The same positions with frequent sequences fused (what the VM runs).
    std::vector<ExecutionStep> execution;
    int callbackEntries[SCRIPT_CALLBACK_TYPES] = {};
    std::unique_ptr<Variable[]> variables;
    int variableCount = 0;
    std::vector<UIControl*> controls;  // owned by their variables
    int errorPosition = -1;
    // Bytes of array storage allocated so far (bounded by ScriptLimits).
    int64_t arrayBytes = 0;

    bool ready() const { return program.size() > 1; }
    void clear();
};

// Callback types by header name after "on"; -1 for a name that is none.
int callbackTypeOf(char const* name, int length);
// The printed name of a callback type ("on init"), or "" for one without.
char const* callbackName(int type);

}  // namespace tarvo
