#pragma once
// The three fixed name tables scripts see: built-in functions (name, signature,
// inline opcode, implementation), named integer constants and engine variables.
// The tables are constant data sorted by name in byte order; lookups are binary
// searches. Safe from any thread.

#include <cstdint>
#include <memory>

#include "engine/script/Opcode.h"

namespace tarvo {

class VM;
struct Variable;

// A built-in: the arguments are in stack slots top - n + 1 .. top (first
// argument lowest). It writes its result into the lowest argument slot (or into
// slot top + 1 when it takes none), sets top to that slot (or lowers it by n when
// it has no result). Setting top to minus a time in microseconds asks the
// callback to wait.
using BuiltinImplementation = void (*)(VM* vm, int& top);

struct ScriptFunction {
    char const* name;
    // Result ('-' none, 'i' integer, 's' string) followed by one character per
    // argument: 'i' integer, 's' string, 'v' variable reference, 'a' integer array.
    char const* signature;
    BuiltinImplementation implementation;
    Opcode inlineOpcode;   // Opcode::Not (0) when the call stays a call
    int8_t arguments;      // characters after the result
    bool takesLine;        // "message"/"print": the compiler passes the statement's line too

    bool returnsValue() const { return signature[0] != '-'; }
    bool hasInlineOpcode() const { return inlineOpcode != Opcode::Not; }
    // Values the call takes off the stack (the arguments, plus the line).
    int stackArguments() const { return arguments + (takesLine ? 1 : 0); }
    // A control declaration ("ui_..." or "prop_...").
    bool declaresControl() const;
    // A program-global key function ("pgs_...").
    bool usesGlobalKey() const;
};

struct ScriptConstant {
    char const* name;
    int32_t value;
};

struct ExternVariableInfo {
    char const* name;
    char const* alias;  // null when none
    int32_t elements;   // 0 for a scalar
};

// Engine variable indices the engine writes by number.
enum ExternVariable : int {
    EXTERN_BUS_CONNECTED = 0, EXTERN_BUS_INDEX, EXTERN_CC, EXTERN_CC_NUM, EXTERN_CC_TOUCHED,
    EXTERN_CURRENT_SCRIPT_SLOT, EXTERN_DURATION_BAR, EXTERN_DURATION_EIGHTH,
    EXTERN_DURATION_EIGHTH_TRIPLET, EXTERN_DURATION_QUARTER, EXTERN_DURATION_QUARTER_TRIPLET,
    EXTERN_DURATION_SIXTEENTH, EXTERN_DURATION_SIXTEENTH_TRIPLET, EXTERN_MIDI_CHANNEL,
    EXTERN_EVENT_ID, EXTERN_EVENT_NOTE, EXTERN_EVENT_RELEASE_VEL, EXTERN_EVENT_VELOCITY,
    EXTERN_GROUPS_AFFECTED, EXTERN_GROUPS_SELECTED, EXTERN_KEY_DOWN, EXTERN_KEY_DOWN_OCT,
    EXTERN_NI_CALLBACK_ID, EXTERN_NI_CALLBACK_TYPE, EXTERN_NI_SIGNAL_TYPE,
    EXTERN_NI_TRANSPORT_RUNNING, EXTERN_NOTE_DURATION, EXTERN_NOTE_HELD, EXTERN_NUM_GROUPS,
    EXTERN_NUM_OUTPUT_CHANNELS, EXTERN_NUM_ZONES, EXTERN_PLAYED_VOICES_INST,
    EXTERN_PLAYED_VOICES_TOTAL, EXTERN_POLY_ID, EXTERN_POLY_AT, EXTERN_POLY_AT_NUM,
    EXTERN_RPN_ADDRESS, EXTERN_RPN_VALUE, EXTERN_SIGNATURE_DENOM, EXTERN_SIGNATURE_NUM,
    EXTERN_VARIABLE_COUNT
};

// A leading "$" followed by an upper-case letter, or a leading "_", is skipped;
// then the entry with exactly that name, or null.
ScriptFunction const* lookupScriptFunction(char const* name, int length);
// A leading "$" or "%" is skipped; the entry with that name. Unknown names with
// one of the engine-family prefixes ("ENGINE_PAR_", ...) yield the first entry
// (value 0); any other unknown name yields null.
ScriptConstant const* lookupScriptConstant(char const* name, int length);
// A leading "$" or "%" is skipped; the index of the variable whose name or alias
// equals the rest, or -1.
int lookupExternVar(char const* name, int length);

// The whole tables, for tools and tests.
ScriptFunction const* scriptFunctions(int& count);
ScriptConstant const* scriptConstants(int& count);
ExternVariableInfo const* externVariables(int& count);

// The engine variables of one script interface: arrays get their element count
// (clamped to 1,000,000) plus one spare zeroed element; "POLY ID" starts at 512.
std::unique_ptr<Variable[]> createExternVars();

}  // namespace tarvo
