#pragma once
// Integer arithmetic of the script language, shared by the VM and by constant
// folding so that a folded expression always equals what the machine computes.
// Everything wraps at 32 bits; no operand pair is undefined behaviour.

#include <cstdint>

#include "engine/script/Opcode.h"

namespace tarvo {

inline int32_t scriptAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t scriptSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t scriptMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t scriptNeg(int32_t a) { return int32_t(0u - uint32_t(a)); }
inline int32_t scriptAbs(int32_t a) { return a < 0 ? scriptNeg(a) : a; }

// Toward zero; 0 when b is 0. INT_MIN / -1 wraps to INT_MIN like a negation.
inline int32_t scriptDiv(int32_t a, int32_t b) {
    if (b == 0)
        return 0;
    if (b == -1)
        return scriptNeg(a);
    return a / b;
}

// The sign of a; 0 when b is 0. Any value mod -1 is 0 (INT_MIN mod -1 included).
inline int32_t scriptMod(int32_t a, int32_t b) {
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

// Counts below 1 leave the value; otherwise the count is taken AND 31.
inline int32_t scriptShl(int32_t a, int32_t b) { return b < 1 ? a : int32_t(uint32_t(a) << (b & 31)); }
inline int32_t scriptShr(int32_t a, int32_t b) { return b < 1 ? a : int32_t(a >> (b & 31)); }

// The foldable binary operators; `folded` is false for any other opcode.
inline int32_t scriptFold(Opcode op, int32_t a, int32_t b, bool& folded) {
    folded = true;
    switch (op) {
    case Opcode::Mul: return scriptMul(a, b);
    case Opcode::Div: return scriptDiv(a, b);
    case Opcode::Mod: return scriptMod(a, b);
    case Opcode::Add: return scriptAdd(a, b);
    case Opcode::Sub: return scriptSub(a, b);
    case Opcode::Shl: return scriptShl(a, b);
    case Opcode::Shr: return scriptShr(a, b);
    case Opcode::BitAnd: return a & b;
    case Opcode::BitOr: return a | b;
    default: folded = false; return 0;
    }
}

}  // namespace tarvo
