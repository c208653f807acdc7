#pragma once
// Token kinds and bytecode opcodes share one numbering: the tokenizer produces
// operator and keyword tokens with the numbers of the instructions they become.

#include <cstdint>

namespace tarvo {

struct ScriptFunction;
struct Variable;

enum class Opcode : int32_t {
    Not = 0,           // logical not of the top value
    BitNot = 1,        // bitwise complement of the top value (".not.")
    Neg = 2,           // negate the top value (unary minus), wrapping
    Mul = 3,           // pop b; a = a * b, wrapping
    Div = 4,           // pop b; a = a / b toward zero; 0 when b is 0; INT_MIN / -1 wraps
    Mod = 5,           // pop b; a = a mod b (sign of a); 0 when b is 0 or -1
    Add = 6,           // pop b; a = a + b, wrapping
    Sub = 7,           // pop b; a = a - b, wrapping
    Shl = 8,           // pop b; b >= 1: a << (b & 31), else a unchanged
    Shr = 9,           // pop b; b >= 1: a >> (b & 31) keeping the sign, else a unchanged
    Eq = 10,           // pop b; a = (a == b)
    Less = 11,         // pop b; a = (a < b)
    Greater = 12,      // pop b; a = (a > b)
    NotEq = 13,        // pop b; a = (a != b)
    GreaterEq = 14,    // pop b; a = (a >= b)
    LessEq = 15,       // pop b; a = (a <= b)
    And = 16,          // pop b; a = (a != 0 && b != 0)
    Or = 17,           // pop b; a = (a != 0 || b != 0)
    BitAnd = 18,       // pop b; a = a & b
    BitOr = 19,        // pop b; a = a | b
    Concat = 20,       // pop b; a = text(a) followed by text(b), cut to 126 characters
    Abs = 21,          // absolute value of the top value, wrapping for INT_MIN
    Dec = 22,          // operand variable -= 1; the stack is untouched
    Inc = 23,          // operand variable += 1; the stack is untouched
    Alloc = 24,        // pop a size; (re)allocate the operand array with it
    Append = 25,       // pop a value; store it at the fill counter of the list being built
    AppendConst = 26,  // like Append with the operand as the value
    EndList = 27,      // close the initializer list: repeat the last value, pop the variable
    Dup = 28,          // push a copy of the top integer value
    Pop = 29,          // drop the top value
    Jump = 30,         // continue at operand + 1 (counted against the jump limit)
    JumpIfFalse = 31,  // pop; when 0 act as Jump, else continue
    Call = 32,         // call the operand built-in
    End = 33,          // end of the callback
    // 34..52 are keyword and punctuation tokens only.
    PushInt = 53,      // push the operand value
    PushString = 54,   // push the operand string literal
    PushVar = 55,      // push the operand variable
    Index = 56,        // pop an index; push that element of the operand array (0 when outside)
    Store = 57,        // pop into the operand variable
    StoreElement = 58, // pop a value and an index; store into the operand array when inside
};

// Token kinds that are not instructions.
enum TokenKind : int32_t {
    TokCall = 32,
    TokExit = 33,
    TokDeclare = 34,
    TokConst = 35,
    TokPolyphonic = 36,
    TokEndOfStatement = 37,
    TokOn = 38,
    TokFunction = 39,
    TokEnd = 40,
    TokIf = 41,
    TokElse = 42,
    TokWhile = 43,
    TokSelect = 44,
    TokCase = 45,
    TokTo = 46,
    TokOpenBracket = 47,
    TokOpenParen = 48,
    TokComma = 49,
    TokCloseBracket = 50,
    TokCloseParen = 51,
    TokIdentifier = 52,
    TokInteger = 53,
    TokString = 54,
    TokKindCount = 55,
};

// One instruction: an opcode and one operand whose meaning the opcode gives.
struct Instruction {
    Opcode op = Opcode::End;
    union {
        int32_t value;                    // PushInt, AppendConst, jumps (target - 1)
        Variable* variable;               // variable operations
        ScriptFunction const* function;   // Call
        char const* text;                 // PushString: just after the opening quote
    };
    Instruction() : value(0) {}
};

// The first source text of a token kind ("*" for Mul, "while" for TokWhile), or
// "?" for a number that is no kind.
char const* opcodeText(int kind);
// A short descriptive name of an opcode for listings ("PUSH_INT").
char const* opcodeName(Opcode op);

}  // namespace tarvo
