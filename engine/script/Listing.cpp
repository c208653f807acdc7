/*
 * Turns compiled script bytecode into text. listProgram writes one numbered line per instruction,
 * with header lines where callbacks and UI controls enter, and listInstructions joins a range of
 * instructions on a single line. Both walk the program from position 1 and pass each instruction
 * to describe, which takes the name from opcodeName and adds the operand that opcode carries.
 */
#include "engine/script/Listing.h"

#include <algorithm>
#include <cstdio>

#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// Copies exactly nameLength characters, so the name needs no terminator; a missing variable or
// name lists as "?".
std::string variableName(Variable const* variable) {
    if (variable == nullptr || variable->name == nullptr)
        return "?";
    return std::string(variable->name, size_t(variable->nameLength));
}

// Copies up to the end of the text or the first double quote not preceded by a backslash, then
// wraps the copy in quotes: ab"cd lists as "ab", while a\"b is kept whole as "a\"b".
std::string literalText(char const* text) {
    std::string out(1, '"');
    for (int i = 0; text[i] != 0; ++i) {
        if (text[i] == '"' && (i == 0 || text[i - 1] != '\\'))
            break;
        out.push_back(text[i]);
    }
    out.push_back('"');
    return out;
}

// Adds at most one operand after the opcode name; opcodes not named in the switch print the name
// alone.
std::string describe(Instruction const& in) {
    std::string line = opcodeName(in.op);
    switch (in.op) {
    case Opcode::PushInt:
    case Opcode::AppendConst: line.append(" ").append(std::to_string(in.value)); break;
    case Opcode::Jump:
    // Jump targets print one higher than the stored value, so a stored 6 lists as 7.
    case Opcode::JumpIfFalse: line.append(" ").append(std::to_string(in.value + 1)); break;
    case Opcode::PushString: line.append(" ").append(literalText(in.text)); break;
    case Opcode::Call: line.append(" ").append(in.function->name); break;
    case Opcode::Dec:
    case Opcode::Inc:
    case Opcode::Alloc:
    case Opcode::PushVar:
    case Opcode::Index:
    case Opcode::Store:
    case Opcode::StoreElement: line.append(" ").append(variableName(in.variable)); break;
    default: break;
    }
    return line;
}

}  // namespace

// A value outside the named cases falls out of the switch and lists as ILLEGAL.
char const* opcodeName(Opcode op) {
    switch (op) {
    case Opcode::Not: return "NOT";
    case Opcode::BitNot: return "BITNOT";
    case Opcode::Neg: return "NEG";
    case Opcode::Mul: return "MUL";
    case Opcode::Div: return "DIV";
    case Opcode::Mod: return "MOD";
    case Opcode::Add: return "ADD";
    case Opcode::Sub: return "SUB";
    case Opcode::Shl: return "SHL";
    case Opcode::Shr: return "SHR";
    case Opcode::Eq: return "EQ";
    case Opcode::Less: return "LESS";
    case Opcode::Greater: return "GREATER";
    case Opcode::NotEq: return "NE";
    case Opcode::GreaterEq: return "GREATER_EQ";
    case Opcode::LessEq: return "LESS_EQ";
    case Opcode::And: return "AND";
    case Opcode::Or: return "OR";
    case Opcode::BitAnd: return "BITAND";
    case Opcode::BitOr: return "BITOR";
    case Opcode::Concat: return "CONCAT";
    case Opcode::Abs: return "ABS";
    case Opcode::Dec: return "DEC";
    case Opcode::Inc: return "INC";
    case Opcode::Alloc: return "ALLOC";
    case Opcode::Append: return "APPEND";
    case Opcode::AppendConst: return "APPEND_CONST";
    case Opcode::EndList: return "END_LIST";
    case Opcode::Dup: return "DUP";
    case Opcode::Pop: return "POP";
    case Opcode::Jump: return "JUMP";
    case Opcode::JumpIfFalse: return "JUMP_IF_FALSE";
    case Opcode::Call: return "CALL";
    case Opcode::End: return "END";
    case Opcode::PushInt: return "PUSH_INT";
    case Opcode::PushString: return "PUSH_STRING";
    case Opcode::PushVar: return "PUSH_VAR";
    case Opcode::Index: return "INDEX";
    case Opcode::Store: return "STORE";
    case Opcode::StoreElement: return "STORE_ELEMENT";
    }
    return "ILLEGAL";
}

std::string listProgram(CompiledScript const& compiled) {
    std::string out;
    int const size = int(compiled.program.size());
    // Position 0 is never listed.
    for (int position = 1; position < size; ++position) {
        // Every callback type whose entry is this position gets its own header line before the
        // instruction, named by callbackName or, when that name is empty, "on type N".
        for (int type = 0; type < SCRIPT_CALLBACK_TYPES; ++type) {
            if (compiled.callbackEntries[type] != position)
                continue;
            if (callbackName(type)[0] != 0)
                out.append(callbackName(type));
            else
                out.append("on type ").append(std::to_string(type));
            out.append(":\n");
        }
        for (UIControl const* control : compiled.controls)
            if (control->callbackPosition == position)
                out.append("on ui_control ").append(control->name).append(":\n");
        char number[16];
        // The position is right-aligned in five columns and followed by two spaces, so position 12
        // gives "   12  PUSH_INT 14".
        std::snprintf(number, sizeof number, "%5d  ", position);
        out.append(number).append(describe(compiled.program[size_t(position)])).append("\n");
    }
    return out;
}

std::string listInstructions(CompiledScript const& compiled, int first, int end) {
    int const size = int(compiled.program.size());
    // A negative end, or one past the program, means the rest of the program; a first below 1
    // starts at 1, and a first at or past end gives an empty string.
    if (end < 0 || end > size)
        end = size;
    std::string out;
    for (int position = std::max(first, 1); position < end; ++position) {
        // The separator goes before every instruction but the first.
        if (!out.empty())
            out.append("; ");
        out.append(describe(compiled.program[size_t(position)]));
    }
    return out;
}

}  // namespace tarvo
