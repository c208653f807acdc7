#pragma once
// Every capacity of the script language in one place: the parser, the compiler,
// the virtual machine, the tool and the tests all size themselves from here.

#include <cstdint>

namespace tarvo {

// A string element is 128 bytes: at most 126 characters and the terminator.
constexpr int SCRIPT_STRING_BYTES = 128;
constexpr int SCRIPT_MAX_STRING_LENGTH = 126;

// Arrays are clamped to this many elements when they are allocated.
constexpr int SCRIPT_MAX_ARRAY_ELEMENTS = 1000000;

// Stack slots of the virtual machine. Slot 0 never holds a value, so a run holds
// at most SCRIPT_MAX_STACK_VALUES values (slots 1..15); a push that would use
// slot 16 is "Stack overflow". Every push is checked against this one bound.
constexpr int SCRIPT_STACK_SLOTS = 16;
constexpr int SCRIPT_MAX_STACK_VALUES = SCRIPT_STACK_SLOTS - 1;

// A run that would take one more jump than this ends with "Infinite loop?".
constexpr int SCRIPT_MAX_JUMPS = 999999;

// Callback entry table: callback types 0..11.
constexpr int SCRIPT_CALLBACK_TYPES = 12;

// Open if/while/select blocks and open function bodies the compiler tracks.
constexpr int SCRIPT_MAX_OPEN_BLOCKS = 64;

// Controls one script may declare (each becomes one module parameter).
constexpr int SCRIPT_MAX_CONTROLS = 1023;

// The event pool size; "POLY ID" is this value outside events, one past the
// last slot, so polyphonic variables read 0 and ignore writes in "on init".
constexpr int SCRIPT_EVENT_SLOTS = 512;

// Bounds that keep outside input (scripts come from the content file) from
// hanging or exhausting the host. Per script; a host may lower them (the
// fuzzer does).
struct ScriptLimits {
    // Work units one run may spend: one per executed instruction plus what
    // built-ins charge for the elements they touch (sort, search, copies,
    // array allocation). The jump limit alone bounds neither straight-line code
    // between jumps nor a loop that sorts a large array on every pass.
    int64_t maxWorkPerRun = 200000000;
    // Tokens after inlining user functions: a chain of functions that each call
    // the previous one twice grows exponentially.
    int maxTokens = 2000000;
    // Bytes of array storage one script may allocate in all.
    int64_t maxArrayBytes = int64_t(256) << 20;
};

}  // namespace tarvo
