/*
 * Translates a compiled script's instruction list into a parallel list of execution steps, one per
 * instruction at the same index, fusing frequent instruction sequences into single steps. A fused
 * step's next skips the instructions it absorbed. Those instructions still keep their own steps,
 * so a jump into the middle of a sequence lands on a valid step. buildExecutionForm works in
 * ordered passes: fuse sequences, redirect jumps that land on a fused loop test, collapse whole
 * counted loops, join increments with their closing jumps, then rename steps into more specific
 * forms. Each pass matches what the earlier ones produced, so their order is fixed.
 */
#include "engine/script/Superinstructions.h"

#include <cstdint>

#include "engine/script/CompiledScript.h"
#include "engine/script/Variable.h"

namespace tarvo {
namespace {

// These nine binary operators are the only ones a fused step may apply. Comparisons are recognised
// separately by isComparison and never fuse as arithmetic.
bool isArithmetic(Opcode op) {
    switch (op) {
    case Opcode::Mul:
    case Opcode::Div:
    case Opcode::Mod:
    case Opcode::Add:
    case Opcode::Sub:
    case Opcode::Shl:
    case Opcode::Shr:
    case Opcode::BitAnd:
    case Opcode::BitOr: return true;
    default: return false;
    }
}

// Relies on the comparison opcodes forming one contiguous block from Eq to LessEq. setComparison
// treats any of them other than the five it names as Greater.
bool isComparison(Opcode op) {
    return int(op) >= int(Opcode::Eq) && int(op) <= int(Opcode::LessEq);
}

// Every comparison of a value with a constant k as one unsigned range test:
// v lies in low..low+span (wrapping), negated when `invert` is set.
void setComparison(ExecutionStep& step, Opcode comparison, int32_t k) {
    // bottom is INT32_MIN viewed as unsigned, so measuring from it maps signed order onto unsigned
    // distances. For Less with k = 10, span = 10 - 0x80000000 - 1 = 0x80000009: v = 9 lies at
    // distance 0x80000009 (inside) and v = 10 at 0x8000000A (outside).
    uint32_t const bottom = uint32_t(INT32_MIN);
    // v < k: the range INT32_MIN..k-1, empty for k = INT32_MIN (the negation of all).
    auto less = [&](bool negate) {
        // No value lies below INT32_MIN, and even span 0 holds one value, so the empty range is
        // written as the full range with invert flipped. Less thus becomes always false and
        // GreaterEq always true.
        if (k == INT32_MIN) {
            step.low = bottom;
            step.span = UINT32_MAX;
            step.invert = !negate;
        } else {
            step.low = bottom;
            step.span = uint32_t(k) - bottom - 1u;
            step.invert = negate;
        }
    };
    // v <= k: the range INT32_MIN..k.
    auto lessEq = [&](bool negate) {
        step.low = bottom;
        // k = INT32_MAX gives span UINT32_MAX, the whole range, so v <= INT32_MAX always holds
        // without overflow.
        step.span = uint32_t(k) - bottom;
        step.invert = negate;
    };
    // GreaterEq and Greater reuse the Less and LessEq ranges with the result negated.
    switch (comparison) {
    case Opcode::Eq: step.low = uint32_t(k); step.span = 0; step.invert = false; break;
    case Opcode::NotEq: step.low = uint32_t(k); step.span = 0; step.invert = true; break;
    case Opcode::Less: less(false); break;
    case Opcode::GreaterEq: less(true); break;
    case Opcode::LessEq: lessEq(false); break;
    default: lessEq(true); break;  // Greater
    }
}

// v + k or v - k as one wrapping addition.
int32_t addend(Opcode op, int32_t k) {
    // Negates in unsigned arithmetic so that k = INT32_MIN does not overflow. The result wraps
    // back to INT32_MIN, and adding it gives the same wrapped value as subtracting it.
    return op == Opcode::Sub ? int32_t(0u - uint32_t(k)) : k;
}

// An integer scalar whose stores need nothing but the store.
bool plainInteger(Variable const* variable) {
    // Fused stores are formed only for such variables; one tied to a control or marked const keeps
    // its plain Store.
    return variable->kind == Variable::Integer && variable->control == nullptr && !variable->isConst;
}

// Turns the loop-closing JumpToCompare at `jump` into a CountedLoop when the
// loop is exactly: test `i < k` (or `i <= k`), one element store a[i] := x or
// sum s := s op a[i], then i += 1.
void fuseCountedLoop(std::vector<ExecutionStep>& steps, int jump) {
    int const size = int(steps.size());
    // The JumpToCompare pass set next to the loop test's index, so head is the step the loop
    // re-enters at.
    int const head = steps[size_t(jump)].next;
    ExecutionStep const& test = steps[size_t(head)];
    if (test.op != int32_t(Fused::CompareAndJump))
        return;
    // Widened to 64 bits because i <= k becomes i < k + 1, and k = INT32_MAX would give 2^31,
    // which does not fit the step's constant and is refused below. Greater, NotEq and the other
    // comparisons leave the loop unfused.
    int64_t bound = test.constant;
    if (test.binary == int32_t(Opcode::LessEq))
        ++bound;
    else if (test.binary != int32_t(Opcode::Less))
        return;
    if (bound > INT32_MAX)
        return;
    Variable* const index = test.variable;
    int const bodyAt = test.next + 1;  // after the JUMP_IF_FALSE
    // The body must lie between the test's JUMP_IF_FALSE and the closing jump.
    if (bodyAt >= jump)
        return;
    ExecutionStep const& body = steps[size_t(bodyAt)];
    Variable* second = nullptr;
    // For a[i] := x the store's index must be the loop variable, and x goes into second. For s :=
    // s op a[i] the element index must be the loop variable and the accumulator a different
    // variable, which then goes into second.
    if (body.op == int32_t(Fused::StoreElementFromVariables) && body.variable == index) {
        second = body.second;
    } else if (body.op == int32_t(Fused::AccumulateElement) && body.second == index && body.variable != index) {
        second = body.variable;
    } else {
        return;
    }
    int const incrementAt = body.next;
    if (incrementAt >= size)
        return;
    ExecutionStep const& increment = steps[size_t(incrementAt)];
    // The increment must add exactly 1 to the loop variable and lead straight to this jump. inc(i)
    // qualifies, since it was fused as AddToVariable with constant 1. Any extra step between body
    // and jump changes next and blocks fusion.
    if (increment.op != int32_t(Fused::AddToVariable) || increment.variable != index ||
        increment.binary != int32_t(Opcode::Add) || increment.constant != 1 || increment.next != jump)
        return;
    // Only the closing jump changes; the head keeps its CompareAndJump, so the first entry into
    // the loop is still tested there. binary records which body kind was fused, and binary2 its
    // arithmetic operator (0 for a store). constant2 counts the steps from test to jump inclusive:
    // head 10 and jump 20 give 11.
    ExecutionStep& step = steps[size_t(jump)];
    step.op = int32_t(Fused::CountedLoop);
    step.variable = index;
    step.constant = int32_t(bound);
    step.array = body.array;
    step.second = second;
    step.binary = body.op;
    step.binary2 = body.binary;
    step.constant2 = jump - head + 1;
}

}  // namespace

void buildExecutionForm(CompiledScript& compiled) {
    std::vector<Instruction> const& code = compiled.program;
    int const size = int(code.size());
    // Every step starts from the default and, unless a pattern below replaces it, keeps the
    // instruction's own opcode with next = p + 1.
    compiled.execution.assign(size_t(size), ExecutionStep{});
    // Looking past the end yields End, so the lookahead patterns below never read beyond the
    // program. An instruction's value or variable is read only after its opcode has matched.
    auto op = [&](int p) { return p < size ? code[size_t(p)].op : Opcode::End; };
    for (int p = 0; p < size; ++p) {
        Instruction const& in = code[size_t(p)];
        ExecutionStep& step = compiled.execution[size_t(p)];
        step.op = int32_t(in.op);
        step.next = p + 1;
        if (in.op == Opcode::PushVar && in.variable->kind == Variable::Integer) {
            // next is the JumpIfFalse's index, not the step after it. fuseCountedLoop depends on
            // this, taking next + 1 as the loop body.
            if (op(p + 1) == Opcode::PushInt && isComparison(op(p + 2)) && op(p + 3) == Opcode::JumpIfFalse) {
                step = {int32_t(Fused::CompareAndJump), code[size_t(p + 1)].value, int32_t(op(p + 2)), p + 3,
                        in.variable};
                // Must follow the assignment above, which resets the range fields along with
                // everything else.
                setComparison(step, op(p + 2), code[size_t(p + 1)].value);
                continue;
            }
            // Tried before the general PushVariableWithConstants pattern, which would also match v
            // + k, so that a trailing Store back to v is absorbed as well. Sub becomes an addition
            // of the negated constant.
            if (op(p + 1) == Opcode::PushInt && (op(p + 2) == Opcode::Add || op(p + 2) == Opcode::Sub) &&
                op(p + 3) == Opcode::Store && code[size_t(p + 3)].variable == in.variable && plainInteger(in.variable)) {
                step = {int32_t(Fused::AddToVariable), addend(op(p + 2), code[size_t(p + 1)].value),
                        int32_t(Opcode::Add), p + 4, in.variable};
                continue;
            }
            // Fuses v := v op a[w], with w an integer and a an integer array, turning five
            // instructions into one.
            if (op(p + 1) == Opcode::PushVar && op(p + 2) == Opcode::Index && isArithmetic(op(p + 3)) &&
                op(p + 4) == Opcode::Store && code[size_t(p + 4)].variable == in.variable && plainInteger(in.variable) &&
                code[size_t(p + 1)].variable->kind == Variable::Integer &&
                code[size_t(p + 2)].variable->kind == Variable::IntegerArray) {
                step = {int32_t(Fused::AccumulateElement), 0, int32_t(op(p + 3)), p + 5};
                step.variable = in.variable;
                step.array = code[size_t(p + 2)].variable;
                step.second = code[size_t(p + 1)].variable;
                continue;
            }
            if (plainInteger(in.variable) && op(p + 1) == Opcode::PushVar &&
                code[size_t(p + 1)].variable->kind == Variable::Integer && op(p + 2) == Opcode::PushInt &&
                isArithmetic(op(p + 3))) {
                // v := v op3 (w op k [op2 k2])
                int const second = op(p + 4) == Opcode::PushInt && isArithmetic(op(p + 5)) ? p + 6 : p + 4;
                // For x := x + (y * 4 + 1) the code is PushVar x, PushVar y, PushInt 4, Mul,
                // PushInt 1, Add, Add, Store x. Here second is the outer Add at p + 6, binary3
                // that Add, and next p + 8. With one inner constant, second is p + 4. If the Store
                // check fails, the patterns below are still tried.
                if (isArithmetic(op(second)) && op(second + 1) == Opcode::Store &&
                    code[size_t(second + 1)].variable == in.variable) {
                    step = {int32_t(Fused::UpdateWithConstants), code[size_t(p + 2)].value, int32_t(op(p + 3)),
                            second + 2, in.variable};
                    if (second == p + 6) {
                        step.constant2 = code[size_t(p + 4)].value;
                        step.binary2 = int32_t(op(p + 5));
                    }
                    step.binary3 = int32_t(op(second));
                    step.second = code[size_t(p + 1)].variable;
                    continue;
                }
            }
            // a[v] := w, with v as index and w as value; fuseCountedLoop later relies on this
            // reading of variable and second.
            if (op(p + 1) == Opcode::PushVar && code[size_t(p + 1)].variable->kind == Variable::Integer &&
                op(p + 2) == Opcode::StoreElement && code[size_t(p + 2)].variable->kind == Variable::IntegerArray) {
                step = {int32_t(Fused::StoreElementFromVariables), 0, 0, p + 3, in.variable};
                step.array = code[size_t(p + 2)].variable;
                step.second = code[size_t(p + 1)].variable;
                continue;
            }
            if (op(p + 1) == Opcode::Index && code[size_t(p + 1)].variable->kind == Variable::IntegerArray) {
                step = {int32_t(Fused::IndexFromVariable), 0, 0, p + 2, in.variable};
                step.array = code[size_t(p + 1)].variable;
                continue;
            }
            if (op(p + 1) == Opcode::PushInt && isArithmetic(op(p + 2))) {
                step = {int32_t(Fused::PushVariableWithConstants), code[size_t(p + 1)].value, int32_t(op(p + 2)), p + 3,
                        in.variable};
                if (op(p + 3) == Opcode::PushInt && isArithmetic(op(p + 4))) {
                    step.constant2 = code[size_t(p + 3)].value;
                    step.binary2 = int32_t(op(p + 4));
                    step.next = p + 5;
                }
                continue;
            }
            // Any other integer-variable push still becomes a dedicated step.
            step = {int32_t(Fused::PushIntVariable), 0, 0, p + 1, in.variable};
            continue;
        }
        // inc and dec become the same step as v := v + 1 or v - 1. The last pass tells them apart
        // again by the original opcode.
        if ((in.op == Opcode::Inc || in.op == Opcode::Dec) && plainInteger(in.variable)) {
            step = {int32_t(Fused::AddToVariable), in.op == Opcode::Inc ? 1 : -1, int32_t(Opcode::Add), p + 1,
                    in.variable};
            continue;
        }
        // Also applies to a PushInt already absorbed into a fused step above, so a jump into that
        // sequence still runs a fused form.
        if (in.op == Opcode::PushInt && isArithmetic(op(p + 1))) {
            step = {int32_t(Fused::BinaryWithConstant), in.value, int32_t(op(p + 1)), p + 2, nullptr};
            continue;
        }
        // The arithmetic result goes straight into a plain integer variable, and next skips the
        // Store.
        if (isArithmetic(in.op) && op(p + 1) == Opcode::Store && plainInteger(code[size_t(p + 1)].variable)) {
            step = {int32_t(Fused::BinaryAndStore), 0, int32_t(in.op), p + 2, code[size_t(p + 1)].variable};
            continue;
        }
    }
    // A loop's closing jump lands on its test: do both in one step. Done after
    // the first pass, which has fused the targets.
    for (int p = 0; p < size; ++p) {
        if (code[size_t(p)].op != Opcode::Jump)
            continue;
        // The landing index is taken as the jump's value plus one. Only jumps landing on a fused
        // loop test are redirected, with next set to that test. This runs after the first pass
        // because it inspects the fused opcode at the target.
        int const target = code[size_t(p)].value + 1;
        if (target >= 1 && target < size &&
            compiled.execution[size_t(target)].op == int32_t(Fused::CompareAndJump))
            compiled.execution[size_t(p)] = {int32_t(Fused::JumpToCompare), 0, 0, target, nullptr};
    }
    // Loops of one element step over an index that counts up by one.
    for (int p = 0; p < size; ++p) {
        // Must run before the next pass, which renames the AddToVariable increment that
        // fuseCountedLoop looks for.
        ExecutionStep& jump = compiled.execution[size_t(p)];
        if (jump.op == int32_t(Fused::JumpToCompare))
            fuseCountedLoop(compiled.execution, p);
    }
    // The increment that ends most other loops goes with their closing jump.
    for (int p = 0; p < size; ++p) {
        ExecutionStep& step = compiled.execution[size_t(p)];
        // constant keeps the addend, while constant2 takes the loop test's index from the jump's
        // next. A loop already collapsed into a CountedLoop no longer ends in JumpToCompare, so
        // its increment is left alone.
        if (step.op == int32_t(Fused::AddToVariable) && step.next < size &&
            compiled.execution[size_t(step.next)].op == int32_t(Fused::JumpToCompare)) {
            step.op = int32_t(Fused::AddAndJumpToCompare);
            step.constant2 = compiled.execution[size_t(step.next)].next;
        }
    }
    // Runs last because the passes above match AddToVariable and the one-constant forms by their
    // opcode. An AddToVariable whose instruction was not PushVar came from inc or dec: inc(x)
    // becomes IncrementVariable, while x := x + 1 stays AddToVariable. binary2 >= 0 is taken as
    // the sign that a second constant was folded in.
    for (ExecutionStep& step : compiled.execution) {
        if (step.op == int32_t(Fused::AddToVariable) && code[size_t(&step - compiled.execution.data())].op != Opcode::PushVar)
            step.op = int32_t(Fused::IncrementVariable);
        else if (step.op == int32_t(Fused::PushVariableWithConstants) && step.binary2 >= 0)
            step.op = int32_t(Fused::PushVariableWithTwoConstants);
        else if (step.op == int32_t(Fused::UpdateWithConstants) && step.binary2 >= 0)
            step.op = int32_t(Fused::UpdateWithTwoConstants);
    }
}

}  // namespace tarvo
