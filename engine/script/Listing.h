#pragma once
// A readable listing of compiled bytecode, one instruction a line, for the
// script tool and for tests that assert what the compiler produced.

#include <string>

#include "engine/script/CompiledScript.h"

namespace tarvo {

// One line per instruction: "position NAME operand". Callback entries are
// announced by a line "on TYPE:" before their first instruction.
std::string listProgram(CompiledScript const& compiled);
// The instructions from `first` up to (not including) `end` (-1: to the end),
// without positions or callback lines, joined by "; " ("PUSH_INT 14; STORE $x").
std::string listInstructions(CompiledScript const& compiled, int first = 1, int end = -1);

}  // namespace tarvo
