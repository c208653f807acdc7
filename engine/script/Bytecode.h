#pragma once
// The growing instruction array the compiler appends to. Appending resolves the
// operand from the identifier and applies the peephole rules: constant folding,
// APPEND of a literal as APPEND_CONST, compile-time values of constants and the
// built-ins that become single instructions.

#include <cstddef>
#include <vector>

#include "engine/script/Opcode.h"

namespace tarvo {

struct Ident;

class BytecodeVector {
public:
    BytecodeVector() { code_.emplace_back(); }  // position 0 is never used

    // Appends one instruction; the operand comes from `ident` (function, string
    // literal or variable) or, without one, is `value`.
    void push(Opcode op, Ident const* ident, int32_t value);
    // Folds a just appended binary operator whose two operands are known values.
    void foldConstants();

    int nextPosition() const { return int(code_.size()); }
    Instruction& at(int position) { return code_[size_t(position)]; }
    Instruction const& last() const { return code_.back(); }
    // Sets the jump at `position` to continue at `target`.
    void patchJump(int position, int target) { code_[size_t(position)].value = target - 1; }
    std::vector<Instruction> take() { return std::move(code_); }

private:
    bool knownValue(Instruction const& instruction, int32_t& value) const;

    std::vector<Instruction> code_;
};

}  // namespace tarvo
