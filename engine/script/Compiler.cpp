// The last parser pass: statements to jumps and stack operations, expressions
// to postfix instruction sequences (a priority-driven conversion), callbacks to
// entry positions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/script/Bytecode.h"
#include "engine/script/Parser.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/Superinstructions.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// A statement ends at an end-of-statement token or at the end of the token list.
bool isEnd(Token const* token) {
    return token == nullptr || token->kind == TokEndOfStatement;
}

bool nameIs(Ident const* ident, char const* text) {
    return ident != nullptr && ident->view() == text;
}

// Classes of the expression syntax check.
enum SyntaxClass {
    // Each class indexes FOLLOWERS; the order matters, since the first six classes all expect a
    // value to start next.
    UnaryClass = 0, BinaryClass = 1, EdgeClass = 2, OpenBracketClass = 3, OpenParenClass = 4,
    CommaClass = 5, CloseBracketClass = 6, CloseParenClass = 7, FunctionClass = 8, OperandClass = 9,
};

// Allowed successions, one bit per class that may follow.
constexpr unsigned bit(int c) { return 1u << c; }
// After an operator, an opening bracket or parenthesis, a comma or the start of an expression, a
// value must begin.
constexpr unsigned AFTER_OPERATOR = bit(UnaryClass) | bit(OpenParenClass) | bit(FunctionClass) | bit(OperandClass);
// After something that ends a value, only an operator, a separator, a closer or the end may
// follow.
constexpr unsigned AFTER_CLOSE = bit(BinaryClass) | bit(EdgeClass) | bit(CommaClass) | bit(CloseBracketClass) |
                                 bit(CloseParenClass);
// A function name must be followed by '(' and only an operand by '['; "a b" fails, since an
// operand may not follow an operand.
constexpr unsigned FOLLOWERS[] = {
    AFTER_OPERATOR, AFTER_OPERATOR, AFTER_OPERATOR, AFTER_OPERATOR, AFTER_OPERATOR, AFTER_OPERATOR,
    AFTER_CLOSE, AFTER_CLOSE,
    AFTER_CLOSE | bit(OpenParenClass),
    AFTER_CLOSE | bit(OpenBracketClass),
};

// A function name directly followed by "()" is one operand in both the check and the conversion.
bool isFunctionWithEmptyParens(Token const* token) {
    return token->kind == TokIdentifier && token->ident->type == Ident::Function && token->next != nullptr &&
           token->next->kind == TokOpenParen && token->next->next != nullptr &&
           token->next->next->kind == TokCloseParen;
}

int syntaxClass(Token const* token) {
    int const kind = token->kind;
    // Token kinds 0 to 20 are the operators, and the conversion emits these kinds directly as
    // opcodes.
    if (kind >= 0 && kind <= 2)
        return UnaryClass;
    if (kind >= 3 && kind <= 20)
        return BinaryClass;
    switch (kind) {
    case TokEndOfStatement:
    case TokTo: return EdgeClass;
    case TokOpenBracket: return OpenBracketClass;
    case TokOpenParen: return OpenParenClass;
    case TokComma: return CommaClass;
    case TokCloseBracket: return CloseBracketClass;
    case TokCloseParen: return CloseParenClass;
    case TokInteger:
    case TokString: return OperandClass;
    case TokIdentifier:
        if (token->ident->type == Ident::Function)
            return isFunctionWithEmptyParens(token) ? OperandClass : FunctionClass;
        return OperandClass;
    default: return UnaryClass;  // anything else is refused by the conversion
    }
}

// Priority levels: smaller binds tighter.
int priorityOf(int kind) {
    // Kinds 0 to 2, the unary operators, form the tightest level 0; the levels rise with the kind
    // ranges up to 6.
    if (kind <= 2) return 0;
    if (kind <= 5) return 1;
    if (kind <= 7) return 2;
    if (kind <= 9) return 3;
    if (kind <= 15) return 4;
    if (kind <= 19) return 5;
    return 6;
}

}  // namespace

// Compiles the token list one statement at a time. Open if, while, select and function blocks sit
// on blocks_, and each collects the positions of the jumps it must patch once its end is known.
// Every step returns -1 on success and otherwise what parser_.fail returns, which callers test
// with >= 0.
class Compiler {
public:
    Compiler(Parser& parser, CompiledScript& out) : parser_(parser), out_(out) {
        char const* source = out.source.c_str();
        // Records the position of each line break for lineOf; a CR LF or LF CR pair counts as one
        // break, recorded at its second character.
        for (int i = 0; source[i] != 0; ++i) {
            char const c = source[i];
            if (c != '\n' && c != '\r')
                continue;
            char const other = c == '\n' ? '\r' : '\n';
            if (source[i + 1] == other)
                ++i;
            lineBreaks_.push_back(i);
        }
    }

    int run();

private:
    enum class BlockKind { If, While, Select, Body };
    struct Block {
        BlockKind kind;
        int position;           // source position of the opening token
        int pendingFalseJump;   // if/while: the JUMP_IF_FALSE to patch; 0 when none
        int loopStart;          // while: where the condition starts
        bool elseSeen;          // if: a plain "else" was compiled
        bool firstCase;         // select: no "case" compiled yet
        std::vector<int> exits; // jumps to patch to the end (if chains, cases, exits)
        std::vector<int> caseMisses;  // select: the current case's failing jumps
        size_t blocksBelow;     // body: open blocks when it started
    };

    int fail(char const* message, Token const* token) { return parser_.fail(message, token->position); }
    int lineOf(int position) const {
        return 1 + int(std::lower_bound(lineBreaks_.begin(), lineBreaks_.end(), position) - lineBreaks_.begin());
    }
    void emit(Opcode op, Ident const* ident = nullptr, int32_t value = 0) { code_.push(op, ident, value); }
    // Returns the jump's own position, which the caller keeps to patch once the target is known.
    int emitJump(Opcode op) {
        emit(op);
        return code_.nextPosition() - 1;
    }
    int openBlock(BlockKind kind, Token const* token);
    // "if" and "while": open the block, compile its condition and leave the
    // jump taken when it is false for the block's end (or "else") to patch.
    int conditionalBlock(BlockKind kind, Token* token);
    // Only the top block counts, so an 'else' with a 'while' still open inside its 'if' is
    // refused.
    Block* innermost(BlockKind kind) {
        return blocks_.empty() || blocks_.back().kind != kind ? nullptr : &blocks_.back();
    }
    bool inBody() const {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->kind == BlockKind::Body)
                return true;
        return false;
    }
    // Searches outwards past other blocks, so an 'exit' inside an 'if' within a function still
    // finds the function.
    Block* innermostBody() {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->kind == BlockKind::Body)
                return &*it;
        return nullptr;
    }
    static Token* matching(Token* open, int openKind, int closeKind);
    static Token* endOf(Token* token) {
        while (!isEnd(token))
            token = token->next;
        return token;
    }

    int statement(Token* token);
    int callbackStart(Token* token);
    int endStatement(Token* token);
    int assignment(Token* token);
    int callStatement(Token* token);
    int declaration(Token* token);
    int caseStatement(Token* token);
    int compileExpression(Token* first, Token* terminator, int expectedValues);

    Parser& parser_;
    CompiledScript& out_;
    BytecodeVector code_;
    std::vector<Block> blocks_;
    std::vector<int> lineBreaks_;
    bool callbackOpen_ = false;
    bool expectCase_ = false;
};

// Counts nesting from open; returns null when the statement ends before the brackets balance.
Token* Compiler::matching(Token* open, int openKind, int closeKind) {
    int depth = 0;
    for (Token* token = open; !isEnd(token); token = token->next) {
        if (token->kind == openKind)
            ++depth;
        else if (token->kind == closeKind && --depth == 0)
            return token;
    }
    return nullptr;
}

int Compiler::openBlock(BlockKind kind, Token const* token) {
    if (blocks_.size() >= size_t(SCRIPT_MAX_OPEN_BLOCKS))
        return fail("Nesting too deep", token);
    // loopStart is the next position, where a while condition's code begins, because
    // conditionalBlock compiles the condition right after opening.
    Block block{kind, token->position, 0, code_.nextPosition(), false, true, {}, {}, blocks_.size()};
    blocks_.push_back(std::move(block));
    return -1;
}

int Compiler::run() {
    for (int& entry : out_.callbackEntries)
        entry = 0;
    for (Token* token = parser_.head_; token != nullptr;) {
        // Empty statements are skipped.
        if (token->kind == TokEndOfStatement) {
            token = token->next;
            continue;
        }
        // Right after a 'select' line only a 'case' may come.
        if (expectCase_ && token->kind != TokCase)
            return fail("Expected case statement", token);
        expectCase_ = false;
        int const error = statement(token);
        if (error >= 0)
            return error;
        token = endOf(token);  // the rest of the statement is ignored
    }
    if (expectCase_)
        return parser_.fail("Expected case statement", int(out_.source.size()));
    // Any block still open is reported at the innermost one's opening token.
    if (!blocks_.empty())
        return parser_.fail(blocks_.back().kind == BlockKind::Body ? "Expected end function" : "Missing 'end'",
                            blocks_.back().position);
    emit(Opcode::End);
    out_.program = code_.take();
    buildExecutionForm(out_);
    return -1;
}

int Compiler::conditionalBlock(BlockKind kind, Token* token) {
    int error = openBlock(kind, token);
    if (error >= 0)
        return error;
    error = compileExpression(token->next, endOf(token), 1);
    if (error >= 0)
        return error;
    // The condition leaves one value; its JumpIfFalse stays pending until 'else' or the block's
    // end patches it.
    blocks_.back().pendingFalseJump = emitJump(Opcode::JumpIfFalse);
    return -1;
}

int Compiler::statement(Token* token) {
    switch (token->kind) {
    case TokOn: return callbackStart(token);
    case TokEnd: return endStatement(token);
    case TokIf: return conditionalBlock(BlockKind::If, token);
    case TokElse: {
        Block* block = innermost(BlockKind::If);
        if (block == nullptr || block->elseSeen)
            return fail("Expected a statement", token);
        // The branch just finished jumps to the block's end, and the pending false jump now lands
        // here, at the start of this branch.
        block->exits.push_back(emitJump(Opcode::Jump));
        code_.patchJump(block->pendingFalseJump, code_.nextPosition());
        block->pendingFalseJump = 0;
        // For "else if" the new condition follows the 'if' token and gets its own pending false
        // jump; only a plain 'else' closes the chain, so any later 'else' is refused.
        if (token->next != nullptr && token->next->kind == TokIf) {
            int const error = compileExpression(token->next->next, endOf(token), 1);
            if (error >= 0)
                return error;
            block->pendingFalseJump = emitJump(Opcode::JumpIfFalse);
        } else {
            block->elseSeen = true;
        }
        return -1;
    }
    case TokWhile: return conditionalBlock(BlockKind::While, token);
    case TokSelect: {
        int error = openBlock(BlockKind::Select, token);
        if (error >= 0)
            return error;
        // The selected value stays on the stack for the cases to duplicate and compare.
        error = compileExpression(token->next, endOf(token), 1);
        if (error >= 0)
            return error;
        expectCase_ = true;
        return -1;
    }
    case TokCase: return caseStatement(token);
    case TokExit:
        // Inside a function body 'exit' jumps to the body's end; elsewhere it ends the callback.
        if (Block* body = innermostBody())
            body->exits.push_back(emitJump(Opcode::Jump));
        else
            emit(Opcode::End);
        return -1;
    case TokDeclare: return declaration(token);
    // A function header emits no code; it only opens a Body block.
    case TokFunction: return openBlock(BlockKind::Body, token);
    case TokIdentifier:
        if (token->ident->type == Ident::Function)
            return callStatement(token);
        if (token->ident->variable != nullptr)
            return assignment(token);
        return fail("Unexpected identifier", token);
    default: return fail("Expected a statement", token);
    }
}

// callback ::= "on" NAME [ "(" CONTROL ")" | CONTROL ] statements "end" "on"
int Compiler::callbackStart(Token* token) {
    // Callbacks cannot nest or start inside an open block.
    if (callbackOpen_ || !blocks_.empty())
        return fail("Missing 'end'", token);
    Ident const* name = token->ident;
    if (name == nullptr)
        return fail("Unknown callback", token);
    int const entry = code_.nextPosition();
    int const type = callbackTypeOf(name->text, name->length);
    UIControl* control = nullptr;
    // "on ui_control (name)" takes the control of the named variable, with or without parentheses.
    if (nameIs(name, "ui_control")) {
        Token* target = token->next;
        if (target != nullptr && target->kind == TokOpenParen)
            target = target->next;
        if (target != nullptr && target->kind == TokIdentifier && target->ident->variable != nullptr)
            control = target->ident->variable->control;
        if (control == nullptr)
            return fail("Unknown callback", token);
    } else if (type < 0) {
        // "on NAME" with the name of a control is that control's callback.
        for (UIControl* candidate : out_.controls) {
            // When several controls carry the name, the last one in out_.controls wins, as the
            // loop does not stop at a match.
            Variable const* variable = candidate->variable;
            if (variable->nameLength == name->length &&
                std::strncmp(variable->name, name->text, size_t(name->length)) == 0)
                control = candidate;
        }
        if (control == nullptr)
            return fail("Unknown callback", token);
    }
    // A control's callback position is kept on the control; other callbacks go into the entry
    // table by type.
    if (control != nullptr)
        control->callbackPosition = entry;
    else
        out_.callbackEntries[type] = entry;  // a later callback of a type replaces the earlier one
    callbackOpen_ = true;
    return -1;
}

int Compiler::endStatement(Token* token) {
    // The token's identifier is the word after 'end'.
    Ident const* name = token->ident;
    if (nameIs(name, "on")) {
        if (!blocks_.empty())
            return fail("Missing 'end'", token);
        emit(Opcode::End);
        callbackOpen_ = false;
        return -1;
    }
    if (nameIs(name, "if")) {
        Block* block = innermost(BlockKind::If);
        if (block == nullptr)
            return fail("No 'if' to end", token);
        int const end = code_.nextPosition();
        // Without a plain 'else' the last condition's false jump is still pending and goes to the
        // end.
        if (block->pendingFalseJump != 0)
            code_.patchJump(block->pendingFalseJump, end);
        for (int jump : block->exits)
            code_.patchJump(jump, end);
        blocks_.pop_back();
        return -1;
    }
    if (nameIs(name, "while")) {
        Block* block = innermost(BlockKind::While);
        if (block == nullptr)
            return fail("No 'while' to end", token);
        // Layout, with example positions: condition 10 to 12, JumpIfFalse 13, body 14 to 20, back
        // Jump 21 to 10; the false jump is then patched to 22, just past the back jump.
        int const back = emitJump(Opcode::Jump);
        code_.patchJump(back, block->loopStart);
        code_.patchJump(block->pendingFalseJump, code_.nextPosition());
        blocks_.pop_back();
        return -1;
    }
    if (nameIs(name, "select")) {
        Block* block = innermost(BlockKind::Select);
        if (block == nullptr)
            return fail("No 'select' to end", token);
        // JUMP over one POP; failing tests of the last case reach the POP, which
        // drops the value when no case matched.
        int const over = emitJump(Opcode::Jump);
        int const pop = code_.nextPosition();
        emit(Opcode::Pop);
        code_.patchJump(over, pop + 1);
        // Misses of the last case arrive with the value still on the stack and hit the POP; a
        // matched case already popped it, so its body and the exits of earlier cases land past the
        // POP.
        for (int jump : block->caseMisses)
            code_.patchJump(jump, pop);
        for (int jump : block->exits)
            code_.patchJump(jump, pop + 1);
        blocks_.pop_back();
        return -1;
    }
    if (nameIs(name, "function")) {
        Block* body = innermostBody();
        if (body == nullptr)
            return fail("No function to end", token);
        // A function must be the innermost open block when it ends.
        if (&blocks_.back() != body)
            return fail("Missing 'end'", token);
        for (int jump : body->exits)
            code_.patchJump(jump, code_.nextPosition());
        blocks_.pop_back();
        return -1;
    }
    return fail("Type of end not specified", token);
}

// case ::= "case" EXPR [ "to" EXPR ]
int Compiler::caseStatement(Token* token) {
    Block* block = innermost(BlockKind::Select);
    if (block == nullptr)
        return fail("Expected a statement", token);
    // The previous case's body ends with a jump out of the select, and its failing tests resume
    // here.
    if (!block->firstCase)
        block->exits.push_back(emitJump(Opcode::Jump));
    block->firstCase = false;
    for (int jump : block->caseMisses)
        code_.patchJump(jump, code_.nextPosition());
    block->caseMisses.clear();

    Token* end = endOf(token);
    Token* to = nullptr;
    int depth = 0;
    // Only a 'to' outside parentheses and brackets splits the range, as in "case 1 to 5".
    for (Token* t = token->next; t != end; t = t->next) {
        if (t->kind == TokOpenParen || t->kind == TokOpenBracket)
            ++depth;
        else if (t->kind == TokCloseParen || t->kind == TokCloseBracket)
            --depth;
        else if (t->kind == TokTo && depth == 0) {
            to = t;
            break;
        }
    }
    // Each test works on a copy of the value: Dup, the expression, a comparison, and JumpIfFalse,
    // which consumes the comparison and leaves the value for the next case.
    emit(Opcode::Dup);
    int error = compileExpression(token->next, to != nullptr ? to : end, 1);
    if (error >= 0)
        return error;
    if (to == nullptr) {
        emit(Opcode::Eq);
        block->caseMisses.push_back(emitJump(Opcode::JumpIfFalse));
    } else {
        // A range needs two passing tests, against the lower bound and then the upper, each with
        // its own miss.
        emit(Opcode::GreaterEq);
        block->caseMisses.push_back(emitJump(Opcode::JumpIfFalse));
        emit(Opcode::Dup);
        error = compileExpression(to->next, end, 1);
        if (error >= 0)
            return error;
        emit(Opcode::LessEq);
        block->caseMisses.push_back(emitJump(Opcode::JumpIfFalse));
    }
    // Once the tests pass the value is dropped, so the case body runs without it.
    emit(Opcode::Pop);
    return -1;
}

// assignment ::= NAME [ "[" EXPR "]" ] ":=" EXPR
int Compiler::assignment(Token* token) {
    Variable* variable = token->ident->variable;
    if (variable->isConst)
        return fail("Value is const", token);
    Token* next = token->next;
    bool element = false;
    if (next != nullptr && next->kind == TokOpenBracket) {
        Token* close = matching(next, TokOpenBracket, TokCloseBracket);
        if (close == nullptr)
            return fail("Missing ]", next);
        // The index is compiled first, so StoreElement finds it below the assigned value.
        int const error = compileExpression(next->next, close, 1);
        if (error >= 0)
            return error;
        element = true;
        next = close->next;
    }
    // The assignment token has the kind whose value equals Opcode::Eq.
    if (next == nullptr || next->kind != int(Opcode::Eq))
        return fail("Expected =", next != nullptr ? next : token);
    int const error = compileExpression(next->next, endOf(next), 1);
    if (error >= 0)
        return error;
    emit(element ? Opcode::StoreElement : Opcode::Store, token->ident);
    return -1;
}

// call-statement ::= FUNCTION [ "(" ARGS ")" ]
int Compiler::callStatement(Token* token) {
    ScriptFunction const* function = token->ident->function;
    if (function->declaresControl())
        return fail("Unexpected ui control", token);
    Token* args = token->next;
    // Arguments are compiled unless the call is bare or has empty parentheses, and must leave
    // exactly function->arguments values.
    if (!(args != nullptr && args->kind == TokOpenParen && args->next != nullptr &&
          args->next->kind == TokCloseParen) && !isEnd(args)) {
        int const error = compileExpression(args, endOf(args), function->arguments);
        if (error >= 0)
            return error;
    }
    // Functions that take a line get the statement's source line pushed after the other arguments.
    if (function->takesLine)
        emit(Opcode::PushInt, nullptr, lineOf(token->position));
    Instruction const& previous = code_.last();
    // Checked before emitting, because appending the call rewrites the PushVar into an in-place
    // Inc or Dec.
    if (function->hasInlineOpcode() && (function->inlineOpcode == Opcode::Inc || function->inlineOpcode == Opcode::Dec) &&
        previous.op == Opcode::PushVar && previous.variable->isConst)
        return fail("Value is const", token);
    emit(Opcode::Call, token->ident);
    // A statement discards the result.
    if (function->returnsValue())
        emit(Opcode::Pop);
    return -1;
}

// declaration ::= "declare" [ CONTROL ] NAME [ "[" SIZE "]" ] [ "(" ARGS ")" ]
//                 [ ":=" ( VALUE | "(" VALUE { "," VALUE } ")" ) ]
int Compiler::declaration(Token* token) {
    Token* name = token->next;
    Ident const* control = nullptr;
    // A function name right after 'declare' is the control kind to declare.
    if (name != nullptr && name->kind == TokIdentifier && name->ident->type == Ident::Function) {
        control = name->ident;
        name = name->next;
    }
    if (name == nullptr || name->kind != TokIdentifier || name->ident->variable == nullptr)
        return fail("Expected variable", token);
    Variable* variable = name->ident->variable;
    Token* next = name->next;
    int knownSize = -1;  // the array size when it is known while compiling
    if (next != nullptr && next->kind == TokOpenBracket) {
        Token* close = matching(next, TokOpenBracket, TokCloseBracket);
        if (close == nullptr)
            return fail("Missing ]", next);
        int const start = code_.nextPosition();
        int const error = compileExpression(next->next, close, 1);
        if (error >= 0)
            return error;
        // The size is known only when its expression compiled, possibly after folding, to one
        // PushInt.
        if (code_.nextPosition() == start + 1 && code_.last().op == Opcode::PushInt)
            knownSize = std::clamp(code_.last().value, 0, SCRIPT_MAX_ARRAY_ELEMENTS);
        emit(Opcode::Alloc, name->ident);
        next = close->next;
    }
    if (control != nullptr) {
        emit(Opcode::PushVar, name->ident);
        if (next != nullptr && next->kind == TokOpenParen) {
            Token* close = matching(next, TokOpenParen, TokCloseParen);
            if (close == nullptr)
                return fail("Missing )", next);
            // The parenthesised list goes in whole, parentheses included; the variable pushed
            // above is the control's first argument, so the list supplies one value fewer.
            int const error = compileExpression(next, close->next, control->function->arguments - 1);
            if (error >= 0)
                return error;
            next = close->next;
        }
        emit(Opcode::Call, control);
    }
    // Without ':=' the declaration is complete.
    if (next == nullptr || next->kind != int(Opcode::Eq))
        return -1;

    // The initializer: one value, or values in parentheses.
    Token* first = next->next;
    Token* end = endOf(next);
    std::vector<std::pair<Token*, Token*>> values;  // [first, terminator)
    Token* listClose = first != nullptr && first->kind == TokOpenParen ? matching(first, TokOpenParen, TokCloseParen)
                                                                       : nullptr;
    // A list counts only when its closing parenthesis ends the statement, so "(1 + 2) * 3" is one
    // value.
    if (listClose != nullptr && isEnd(listClose->next)) {
        int depth = 0;
        Token* valueStart = first->next;
        // Values end at top-level commas and at the closing parenthesis: "(1, (2), 3)" gives
        // three.
        for (Token* t = first->next; t != listClose->next; t = t->next) {
            if (t->kind == TokOpenParen || t->kind == TokOpenBracket)
                ++depth;
            else if ((t->kind == TokCloseParen || t->kind == TokCloseBracket) && depth > 0)
                --depth;
            else if ((t->kind == TokComma && depth == 0) || t == listClose) {
                values.emplace_back(valueStart, t);
                valueStart = t->next;
            }
        }
    } else {
        values.emplace_back(first, end);
    }
    // Too many values would write past the variable: refuse them here when the
    // size is known; the VM refuses the rest.
    int capacity = -1;
    if (!variable->isArray())
        capacity = 1;
    else if (knownSize >= 0)
        capacity = variable->kind == Variable::StringArray && knownSize == 0 ? 1 : knownSize;
    if (capacity >= 0 && int(values.size()) > capacity)
        return fail("Too many intializers", next);

    emit(Opcode::PushVar, name->ident);
    // Each value is compiled and appended to the variable pushed first; EndList completes the
    // list, and a single literal for a constant gets its value recorded there.
    for (auto const& [valueFirst, terminator] : values) {
        // An empty value, as in "(1,,2)", is refused.
        if (valueFirst == terminator)
            return fail("Expected initializer value", valueFirst != nullptr ? valueFirst : next);
        int const error = compileExpression(valueFirst, terminator, 1);
        if (error >= 0)
            return error;
        emit(Opcode::Append);
    }
    emit(Opcode::EndList);
    return -1;
}

// Compiles [first, terminator) (terminator null: up to the end of the statement)
// and checks that it leaves exactly `expectedValues` values.
int Compiler::compileExpression(Token* first, Token* terminator, int expectedValues) {
    if (terminator == nullptr)
        terminator = endOf(first);
    // Syntax check of successions, terminator included.
    int previous = EdgeClass;
    for (Token* token = first;; token = token->next) {
        bool const atEnd = token == nullptr || token == terminator;
        int const current = !atEnd ? syntaxClass(token) : terminator != nullptr ? syntaxClass(terminator) : EdgeClass;
        if ((FOLLOWERS[previous] & bit(current)) == 0) {
            Token const* at = !atEnd ? token : terminator != nullptr ? terminator : first;
            return parser_.fail("Syntax Error", at != nullptr ? at->position : 0);
        }
        if (atEnd)
            break;
        previous = current;
        if (current == OperandClass && token->kind == TokIdentifier && token->ident->type == Ident::Function)
            token = token->next->next;  // "f()" is one operand
    }

    struct Pending {
        int kind;        // an operator kind, TokOpenParen, TokOpenBracket, or Call / Index below
        Token* token;
    };
    // Negative, so these never equal a token kind and fail every 0 to 20 operator test.
    constexpr int CallEntry = -1, IndexEntry = -2;
    std::vector<Pending> operators;
    int depth = 0;  // values this expression has produced so far

    auto output = [&](Pending const& entry) -> int {
        Token* token = entry.token;
        if (entry.kind == CallEntry) {
            ScriptFunction const* function = token->ident->function;
            // A call needs function->stackArguments() values among those produced and replaces
            // them by its one result.
            if (depth < function->stackArguments())
                return parser_.fail("Syntax Error", token->position);
            depth += 1 - function->stackArguments();
            emit(Opcode::Call, token->ident);
        } else if (entry.kind == IndexEntry) {
            // Index consumes the index value and yields the element, leaving the count unchanged.
            if (depth < 1)
                return parser_.fail("Syntax Error", token->position);
            emit(Opcode::Index, token->ident);
        } else {
            // Unary kinds 0 to 2 take one value, binary kinds two; each leaves one.
            int const needed = entry.kind <= 2 ? 1 : 2;
            if (depth < needed)
                return parser_.fail("Syntax Error", token->position);
            depth -= needed - 1;
            emit(Opcode(entry.kind));
        }
        return -1;
    };

    Token* previousToken = nullptr;
    for (Token* token = first; token != terminator; previousToken = token, token = token->next) {
        int const kind = token->kind;
        if (kind == TokInteger) {
            emit(Opcode::PushInt, nullptr, token->value);
            ++depth;
        } else if (kind == TokString) {
            emit(Opcode::PushString, token->ident);
            ++depth;
        } else if (kind == TokIdentifier) {
            Ident const* ident = token->ident;
            if (ident->type == Ident::Function) {
                ScriptFunction const* function = ident->function;
                if (function->declaresControl())
                    return parser_.fail("Unexpected ui control", token->position);
                if (!function->returnsValue())
                    return parser_.fail("Function does not return a value", token->position);
                // "f()" is output at once and counts as one value.
                if (isFunctionWithEmptyParens(token)) {
                    int const error = output({CallEntry, token});  // leaves its result
                    if (error >= 0)
                        return error;
                    token = token->next->next;
                } else {
                    // A function with arguments waits until its closing parenthesis.
                    operators.push_back({CallEntry, token});
                }
            } else if (ident->variable == nullptr) {
                return parser_.fail("Undeclared variable", token->position);
            } else if (token->next != nullptr && token->next->kind == TokOpenBracket) {
                operators.push_back({IndexEntry, token});
            } else {
                emit(Opcode::PushVar, ident);
                ++depth;
            }
        } else if (kind == TokOpenParen) {
            operators.push_back({kind, token});
        } else if (kind == TokOpenBracket) {
            // Only a variable can be indexed.
            if (operators.empty() || operators.back().kind != IndexEntry || operators.back().token != previousToken)
                return parser_.fail("Syntax Error", token->position);
            operators.push_back({kind, token});
        } else if (kind == TokComma) {
            // A comma outputs the pending operators of the current argument; Call and Index
            // entries are negative and stop the loop, as do the brackets, and a comma outside
            // parentheses fails.
            while (!operators.empty() && operators.back().kind != TokOpenParen &&
                   operators.back().kind != TokOpenBracket && operators.back().kind >= 0) {
                int const error = output(operators.back());
                if (error >= 0)
                    return error;
                operators.pop_back();
            }
            if (operators.empty() || operators.back().kind != TokOpenParen)
                return parser_.fail("Missing (", token->position);
        } else if (kind == TokCloseParen || kind == TokCloseBracket) {
            int const open = kind == TokCloseParen ? TokOpenParen : TokOpenBracket;
            int const owner = kind == TokCloseParen ? CallEntry : IndexEntry;
            // Outputs operators down to the matching opener; meeting the other kind of opener
            // first means the brackets cross.
            while (!operators.empty() && operators.back().kind != open) {
                if (operators.back().kind == TokOpenParen || operators.back().kind == TokOpenBracket)
                    return parser_.fail(kind == TokCloseParen ? "Missing )" : "Missing ]", token->position);
                int const error = output(operators.back());
                if (error >= 0)
                    return error;
                operators.pop_back();
            }
            if (operators.empty())
                return parser_.fail(kind == TokCloseParen ? "Missing )" : "Missing ]", token->position);
            operators.pop_back();
            // A ')' closing a call's list, or a ']' closing an index, outputs the call or Index
            // right after its arguments; grouping parentheses have no owner.
            if (!operators.empty() && operators.back().kind == owner) {
                int const error = output(operators.back());
                if (error >= 0)
                    return error;
                operators.pop_back();
            }
        } else if (kind >= 0 && kind <= 20) {
            int const level = priorityOf(kind);
            // Levels 0 and 6 group from the right. Otherwise equal levels output the stacked
            // operator first: "a - b - c" compiles as (a - b) - c.
            bool const rightAssociative = level == 0 || level == 6;
            while (!operators.empty() && operators.back().kind >= 0 && operators.back().kind <= 20) {
                int const stacked = priorityOf(operators.back().kind);
                if (rightAssociative ? stacked >= level : stacked > level)
                    break;
                int const error = output(operators.back());
                if (error >= 0)
                    return error;
                operators.pop_back();
            }
            operators.push_back({kind, token});
        } else {
            return parser_.fail("Syntax Error", token->position);
        }
    }
    // Whatever is left is output; an opener still pending was never closed.
    while (!operators.empty()) {
        Pending const entry = operators.back();
        operators.pop_back();
        if (entry.kind == TokOpenParen)
            return parser_.fail("Unexpected )", entry.token->position);
        if (entry.kind == TokOpenBracket)
            return parser_.fail("Unexpected ]", entry.token->position);
        int const error = output(entry);
        if (error >= 0)
            return error;
    }
    // An argument list "(1, 2)" leaves two values, so it passes only where two are expected.
    if (depth != expectedValues)
        return parser_.fail("Syntax Error", (terminator != nullptr ? terminator : first)->position);
    return -1;
}

// Each compilation uses a fresh Compiler over this parser's tokens and the given output.
int Parser::compileBytecode(CompiledScript& out) {
    Compiler compiler(*this, out);
    return compiler.run();
}

}  // namespace tarvo
