/*
 * Implements appending to the instruction array with its peephole rewrites; each push may rewrite
 * or drop the instructions just before it and then tries to fold the last three into one constant.
 */
#include "engine/script/Bytecode.h"

#include "engine/script/Parser.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/Variable.h"

namespace tarvo {

bool BytecodeVector::knownValue(Instruction const& instruction, int32_t& value) const {
    if (instruction.op == Opcode::PushInt) {
        value = instruction.value;
        return true;
    }
    if (instruction.op == Opcode::PushVar && instruction.variable->known) {
        value = instruction.variable->scalar;
        return true;
    }
    return false;
}

// Folding runs after every append, so folds cascade: in (1 + 2) * 3 the sum is already one PushInt
// when the product is appended, which can then fold too, as far as scriptFold folds these
// operators.
void BytecodeVector::foldConstants() {
    size_t const n = code_.size();
    if (n < 4)  // position 0 plus two operands plus the operator
        return;
    int32_t a = 0, b = 0;
    if (!knownValue(code_[n - 3], a) || !knownValue(code_[n - 2], b))
        return;
    bool folded = false;
    int32_t const result = scriptFold(code_[n - 1].op, a, b, folded);
    if (!folded)
        return;
    // Drops the operator and the second operand and turns the first into a PushInt of the result.
    code_.resize(n - 2);
    code_.back().op = Opcode::PushInt;
    code_.back().value = result;
}

void BytecodeVector::push(Opcode op, Ident const* ident, int32_t value) {
    Instruction instruction;
    instruction.op = op;
    if (ident == nullptr)
        instruction.value = value;
    else if (op == Opcode::Call)
        instruction.function = ident->function;
    else if (op == Opcode::PushString)
        instruction.text = ident->text + 1;
    else
        instruction.variable = ident->variable;

    if (op == Opcode::Call && instruction.function->hasInlineOpcode()) {
        Opcode const inlined = instruction.function->inlineOpcode;
        if (inlined == Opcode::Inc || inlined == Opcode::Dec) {
            // inc(x) of a plain variable changes it in place; of an array element
            // the call stays and works on the element reference.
            if (code_.back().op == Opcode::PushVar) {
                code_.back().op = inlined;
                return;
            }
        } else {
            // Other inline built-ins replace the call by their own opcode, with no operand.
            instruction.op = inlined;
            instruction.value = 0;
        }
    }
    // A literal followed by Append becomes one AppendConst that keeps the literal as its value.
    if (instruction.op == Opcode::Append && code_.back().op == Opcode::PushInt) {
        code_.back().op = Opcode::AppendConst;
        return;
    }
    // A constant integer initialised with a single literal (PushVar, AppendConst, EndList) gets
    // its value recorded, so later uses of it count as known values and fold.
    if (instruction.op == Opcode::EndList && code_.size() >= 3 && code_.back().op == Opcode::AppendConst) {
        Instruction const& target = code_[code_.size() - 2];
        if (target.op == Opcode::PushVar && target.variable->isConst && target.variable->kind == Variable::Integer) {
            target.variable->known = true;
            target.variable->scalar = code_.back().value;
        }
    }
    code_.push_back(instruction);
    foldConstants();
}

}  // namespace tarvo
