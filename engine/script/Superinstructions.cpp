#include "engine/script/Superinstructions.h"

#include "engine/script/CompiledScript.h"
#include "engine/script/Variable.h"

namespace tarvo {
namespace {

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

bool isComparison(Opcode op) {
    return int(op) >= int(Opcode::Eq) && int(op) <= int(Opcode::LessEq);
}

// An integer scalar whose stores need nothing but the store.
bool plainInteger(Variable const* variable) {
    return variable->kind == Variable::Integer && variable->control == nullptr && !variable->isConst;
}

}  // namespace

void buildExecutionForm(CompiledScript& compiled) {
    std::vector<Instruction> const& code = compiled.program;
    int const size = int(code.size());
    compiled.execution.assign(size_t(size), ExecutionStep{});
    auto op = [&](int p) { return p < size ? code[size_t(p)].op : Opcode::End; };
    for (int p = 0; p < size; ++p) {
        Instruction const& in = code[size_t(p)];
        ExecutionStep& step = compiled.execution[size_t(p)];
        step.op = int32_t(in.op);
        step.next = p + 1;
        if (in.op == Opcode::PushVar && in.variable->kind == Variable::Integer) {
            if (op(p + 1) == Opcode::PushInt && isComparison(op(p + 2)) && op(p + 3) == Opcode::JumpIfFalse) {
                step = {int32_t(Fused::CompareAndJump), code[size_t(p + 1)].value, int32_t(op(p + 2)), p + 3,
                        in.variable};
                continue;
            }
            if (op(p + 1) == Opcode::PushInt && (op(p + 2) == Opcode::Add || op(p + 2) == Opcode::Sub) &&
                op(p + 3) == Opcode::Store && code[size_t(p + 3)].variable == in.variable && plainInteger(in.variable)) {
                step = {int32_t(Fused::AddToVariable), code[size_t(p + 1)].value, int32_t(op(p + 2)), p + 4,
                        in.variable};
                continue;
            }
            step = {int32_t(Fused::PushIntVariable), 0, 0, p + 1, in.variable};
            continue;
        }
        if (in.op == Opcode::PushInt && isArithmetic(op(p + 1))) {
            step = {int32_t(Fused::BinaryWithConstant), in.value, int32_t(op(p + 1)), p + 2, nullptr};
            continue;
        }
        if (isArithmetic(in.op) && op(p + 1) == Opcode::Store && plainInteger(code[size_t(p + 1)].variable)) {
            step = {int32_t(Fused::BinaryAndStore), 0, int32_t(in.op), p + 2, code[size_t(p + 1)].variable};
            continue;
        }
    }
}

}  // namespace tarvo
