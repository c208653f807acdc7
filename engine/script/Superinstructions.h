#pragma once
// The execution form of a program: the same positions as the bytecode, where a
// few frequent instruction sequences start with one fused instruction that does
// the work of the whole sequence and continues after it. The originals stay in
// place behind it, so a jump into the middle of a sequence still runs them, and
// a fused instruction whose guard fails (stack nearly full) runs the original
// at its position instead. Built on the message thread when compiling.

#include <cstdint>
#include <vector>

#include "engine/script/Opcode.h"

namespace tarvo {

struct Variable;

enum class Fused : int32_t {
    PushIntVariable = 64,  // PUSH_VAR of an integer scalar
    BinaryWithConstant,    // PUSH_INT k; BINARY           top = top op k
    BinaryAndStore,        // BINARY; STORE v              v = a op b (integer scalar without control)
    CompareAndJump,        // PUSH_VAR v; PUSH_INT k; COMPARE; JUMP_IF_FALSE
    AddToVariable,         // PUSH_VAR v; PUSH_INT k; ADD or SUB; STORE v (also INC v, DEC v): v += k or -k
    JumpToCompare,         // JUMP to a CompareAndJump: the jump and the test in one step
    PushVariableWithConstants, // PUSH_VAR v; PUSH_INT k; BINARY [; PUSH_INT k2; BINARY2]
    IndexFromVariable,     // PUSH_VAR i; INDEX a            push a[i] (integer array)
    StoreElementFromVariables, // PUSH_VAR i; PUSH_VAR x; STORE_ELEMENT a    a[i] = x
    AccumulateElement,     // PUSH_VAR v; PUSH_VAR i; INDEX a; BINARY; STORE v    v = v op a[i]
    UpdateWithConstants,   // PUSH_VAR v; PUSH_VAR w; PUSH_INT k; BINARY [; PUSH_INT k2; BINARY2]; BINARY3; STORE v
    // The closing JUMP of a loop `while i < k: a[i] := x or s := s op a[i]; i += 1`
    // (test, one element step, increment): a JumpToCompare that then runs the
    // following passes in one go, as many as stay inside the array and within
    // the run's jump and work limits. The passes after that run step by step.
    CountedLoop,
    AddAndJumpToCompare,   // an AddToVariable right before a loop's JumpToCompare: both in one step
    // The forms of the steps above that span a different number of
    // instructions, so that every step knows its length without a load.
    IncrementVariable,     // AddToVariable from INC v or DEC v
    PushVariableWithTwoConstants, // PushVariableWithConstants with k2
    UpdateWithTwoConstants,       // UpdateWithConstants with k2
    End,                   // one past the last fused value
};

struct ExecutionStep {
    int32_t op = 0;       // an Opcode, or a Fused value
    int32_t constant = 0; // k
    int32_t binary = 0;   // the Opcode of the fused operator
    int32_t next = 0;     // position after the fused sequence (JumpToCompare: the target)
    Variable* variable = nullptr;
    int32_t constant2 = 0; // k2
    int32_t binary2 = -1; // the second operator, or -1 when there is none
    Variable* array = nullptr;  // the integer array of the element steps
    Variable* second = nullptr; // the second integer scalar pushed (index or stored value)
    // CompareAndJump: the comparison holds when (uint32_t(v) - low <= span) != invert.
    uint32_t low = 0;
    uint32_t span = 0;
    bool invert = false;
    int32_t binary3 = 0;  // UpdateWithConstants: the operator that combines v with the rest
    // CountedLoop: `next` is the loop's test, `variable` the index i, `constant`
    // the bound k (passes run while i < k), `array` the array, `second` the
    // stored value x or the sum s, `binary` the element step (a Fused value),
    // `binary2` the sum's operator and `constant2` the work of one pass.
    // AddAndJumpToCompare: the AddToVariable's fields; `next` is the JumpToCompare
    // and `constant2` its target.
};

struct CompiledScript;

// Fills `compiled.execution` from `compiled.program`.
void buildExecutionForm(CompiledScript& compiled);

}  // namespace tarvo
