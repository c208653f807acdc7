// The parser passes between tokenizing and compiling: linking names to
// built-ins and engine variables, checking built-in argument counts, inlining
// user functions and creating the script's variables and controls.
#include "engine/script/Parser.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/model/StringUtils.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// A null token counts as the end of a statement, so walks that stop at a statement end also stop
// at the end of the token list.
bool isStatementEnd(Token const* token) {
    return token == nullptr || token->kind == TokEndOfStatement;
}

// True only for an identifier whose Ident the linking pass has bound to a built-in; a null token
// gives false.
bool namesFunction(Token const* token) {
    return token != nullptr && token->kind == TokIdentifier && token->ident->type == Ident::Function;
}

// Compares the whole spelling, so "init" does not match "initx"; a keyword with no attached name
// (null Ident) never matches.
bool identIs(Ident const* ident, char const* text) {
    return ident != nullptr && ident->view() == text;
}

// Only ASCII A-Z is folded, so "MyVar" and "MYVAR" both give "myvar", while other bytes stay as
// they are.
std::string lowerCase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lowered;
}

}  // namespace

Parser::Parser(ScriptLimits limits) : limits_(limits) {}
Parser::~Parser() = default;

// Always returns a value of 0 or more, because -1 is the success result of every pass and a
// negative position must not read as success.
int Parser::fail(char const* message, int position) {
    StringUtils::print(message_, message, SCRIPT_STRING_BYTES - 1);
    return position < 0 ? 0 : position;
}

// tokenStore_ is a deque, so emplace_back leaves the addresses of earlier tokens valid, and the
// next pointers and callers that hold them stay usable.
Token* Parser::newToken(int kind, int position, Ident* ident, int32_t value) {
    Token& token = tokenStore_.emplace_back();
    token.kind = kind;
    token.position = position;
    token.ident = ident;
    token.value = value;
    return &token;
}

// Builds the list in source order; the first appended token also becomes head_.
void Parser::append(Token* token) {
    if (tail_ == nullptr)
        head_ = token;
    else
        tail_->next = token;
    tail_ = token;
}

// The new token takes the position of `where`, so errors in inserted tokens point at the source
// text that caused them; tail_ follows when `where` was last.
Token* Parser::insertAfter(Token* where, int kind, Ident* ident) {
    Token* token = newToken(kind, where->position, ident);
    token->next = where->next;
    where->next = token;
    if (tail_ == where)
        tail_ = token;
    return token;
}

// Keyword-attached names and plain words live in separate maps, so the same spelling gives two
// distinct Idents for the two uses. Within one map each spelling yields one Ident, so callers may
// compare Ident pointers. The map key views the caller's text, which must outlive the parse.
Ident* Parser::findOrAddIdent(char const* text, int length, Ident::Type type) {
    auto& map = type == Ident::Name ? names_ : words_;
    std::string_view const key(text, size_t(length));
    auto found = map.find(key);
    if (found != map.end())
        return found->second;
    Ident& ident = identStore_.emplace_back();
    ident.text = text;
    ident.length = length;
    ident.type = type;
    map.emplace(key, &ident);
    return &ident;
}

// Every container and list pointer is reset first, because tokens and Idents from a previous parse
// point into that parse's source.
bool Parser::parse(char const* source, char const* defines, ScriptInterface* names, Script* owner,
                   CompiledScript& out, char* status) {
    tokenStore_.clear();
    identStore_.clear();
    words_.clear();
    names_.clear();
    head_ = tail_ = nullptr;
    polyId_ = nullptr;
    message_[0] = 0;
    out.clear();
    out.source = source != nullptr ? source : "";
    char const* text = out.source.c_str();

    // Each pass runs only while the previous ones returned -1, so the first error position found
    // is the one reported.
    int error = tokenize(text, defines != nullptr ? defines : "");
    if (error < 0)
        error = linkFunctionsAndExterns(names);
    if (error < 0)
        error = inlineFunctions();
    if (error < 0)
        error = createVariables(out, names, owner);
    if (error < 0)
        error = compileBytecode(out);
    if (error < 0)
        return true;

    // The source is kept across out.clear() so that a failed result still holds its text next to
    // errorPosition.
    std::string const keep = std::move(out.source);
    out.clear();
    out.source = keep;
    out.errorPosition = error;
    if (status != nullptr) {
        // The message goes in first and the line suffix is appended after it, both bounded to the
        // status buffer.
        StringUtils::print(status, errorMessage(), SCRIPT_STRING_BYTES - 1);
        addScriptLineToErrorText(status, out.source.c_str(), error);
    }
    return false;
}

// ------------------------------------------------------------------ linking

int Parser::linkFunctionsAndExterns(ScriptInterface* names) {
    // Only Plain Idents are linked, and a built-in name wins over an engine variable. Without
    // `names`, an engine name stays unbound, so it must be declared or it fails later as an
    // unknown identifier.
    for (Ident& ident : identStore_) {
        if (ident.type != Ident::Plain)
            continue;
        if (ScriptFunction const* function = lookupScriptFunction(ident.text, ident.length)) {
            ident.type = Ident::Function;
            ident.function = function;
            continue;
        }
        int const index = lookupExternVar(ident.text, ident.length);
        if (index >= 0 && names != nullptr)
            ident.variable = names->externVariable(index);
    }
    // Argument counts. `callDepths` holds the parenthesis depth at which each
    // enclosing call's argument list opened, so calls inside arguments are known.
    std::vector<int> callDepths;
    // Trace for f(g(1)): f at depth 0 pushes 1, "(" makes depth 1, g is checked as nested and
    // pushes 2, the inner ")" pops 2, and the outer ")" pops 1.
    int depth = 0;
    for (Token* token = head_; token != nullptr; token = token->next) {
        switch (token->kind) {
        case TokEndOfStatement:
            callDepths.clear();
            depth = 0;
            break;
        case TokOpenParen: ++depth; break;
        case TokCloseParen:
            if (!callDepths.empty() && callDepths.back() == depth)
                callDepths.pop_back();
            --depth;
            break;
        case TokIdentifier:
            if (token->ident->type == Ident::Function) {
                int const error = checkFunctionArguments(token, !callDepths.empty());
                if (error >= 0)
                    return error;
                // Only a built-in followed by "(" opens an argument list that later calls count as
                // nested in.
                if (token->next != nullptr && token->next->kind == TokOpenParen)
                    callDepths.push_back(depth + 1);
            }
            break;
        default: break;
        }
    }
    return -1;
}

// function-call ::= NAME [ "(" [ ARG { "," ARG } ] ")" ]
// control-declaration ::= NAME VARIABLE ... [ "(" ARGS ")" ]
int Parser::checkFunctionArguments(Token* functionToken, bool nested) {
    ScriptFunction const* function = functionToken->ident->function;
    int const expected = function->arguments;
    Token* next = functionToken->next;
    // A zero-argument built-in written without parentheses gets "(" and ")" inserted after it, so
    // later passes always see an argument list.
    if (expected == 0 && (next == nullptr || next->kind != TokOpenParen)) {
        insertAfter(insertAfter(functionToken, TokOpenParen), TokCloseParen);
        return -1;
    }
    int count = 0;
    // A control declaration may not appear inside another call's arguments, and the tokens between
    // the built-in and "(" (the variable name) may not include another built-in.
    if (function->declaresControl()) {
        if (nested)
            return fail("Unexpected ui control", functionToken->position);
        // The declared variable stands before the parentheses and counts as the
        // first argument.
        count = 1;
        while (!isStatementEnd(next) && next->kind != TokOpenParen) {
            if (namesFunction(next))
                return fail("Unexpected function", next->position);
            next = next->next;
        }
    }
    // Without parentheses a statement is accepted only when the counted arguments already match,
    // such as a control that takes just its variable.
    if (next == nullptr || next->kind != TokOpenParen) {
        if (isStatementEnd(next) && count == expected)
            return -1;
        return fail("Missing (", functionToken->position);
    }
    // Counts arguments separated by commas at depth 1. For f(a, (b), c) the inner parentheses only
    // change the depth, so listed ends at 3. f() counts 0, and f(a,) sets emptyArgument.
    int depth = 0;
    bool empty = true;       // nothing since the last "(" or ","
    bool emptyArgument = false;
    int listed = 0;
    Token* token = next;
    for (; !isStatementEnd(token); token = token->next) {
        if (token->kind == TokOpenParen) {
            if (depth++ == 0) {
                empty = true;
                continue;
            }
        } else if (token->kind == TokCloseParen) {
            if (--depth == 0) {
                if (!empty)
                    ++listed;
                else if (listed > 0)
                    emptyArgument = true;
                break;
            }
        } else if (token->kind == TokComma && depth == 1) {
            if (empty)
                emptyArgument = true;
            ++listed;
            empty = true;
            continue;
        }
        empty = false;
    }
    // The statement ended before the parenthesis that opened the list was closed.
    if (isStatementEnd(token))
        return fail("Missing )", functionToken->position);
    count += listed;
    if (emptyArgument || count != expected) {
        // The expected count is written into the message as one character.
        char text[32];
        if (expected == 1)
            StringUtils::print(text, "Expected 1 argument");
        else
            std::snprintf(text, sizeof text, "Expected %c arguments", char('0' + expected));
        return fail(text, functionToken->position);
    }
    return -1;
}

// ------------------------------------------------------------ user functions

// function-definition ::= "function" NAME statements "end" "function"
// Each call is replaced by a copy of the body between a "function" and an
// "end function" marker, so the compiler knows where "exit" leaves to.
int Parser::inlineFunctions() {
    struct Body {
        Token* first = nullptr;  // detached list, excluding the markers
        int length = 0;
    };
    // Definitions are keyed by spelling and detached from the list. Each call is replaced by
    // copies of the body's tokens, which share their Idents and keep their positions.
    std::unordered_map<std::string_view, Body> bodies;
    // An "end" token closes a definition when its attached Ident is this one, and the pointer
    // comparison works because names_ yields one Ident per spelling.
    Ident* endName = findOrAddIdent("function", 8, Ident::Name);
    // Starts at every stored token and grows by body length plus 2 markers per expansion; a
    // 10-token body called 3 times adds 36.
    int tokenCount = int(tokenStore_.size());

    Token* definition = nullptr;        // the open "function" token
    Token* beforeDefinition = nullptr;  // the token before it (null at the head)
    Token* previous = nullptr;

    // Splices open marker, body copy and close marker between `before` and `after`, dropping the
    // call tokens in between. Callers check that the body exists before calling.
    auto replaceByBody = [&](Token* before, Token* call, Token* after, Ident* name) -> int {
        Body const& body = bodies[name->view()];
        if (tokenCount + body.length + 2 > limits_.maxTokens)
            return fail("Script too large", call->position);
        tokenCount += body.length + 2;
        Token* open = newToken(TokFunction, call->position, name);
        Token* last = open;
        for (Token* t = body.first; t != nullptr; t = t->next) {
            Token* copy = newToken(t->kind, t->position, t->ident, t->value);
            last->next = copy;
            last = copy;
        }
        Token* close = newToken(TokEnd, call->position, endName);
        last->next = close;
        close->next = after;
        if (before == nullptr)
            head_ = open;
        else
            before->next = open;
        if (after == nullptr)
            tail_ = close;
        return -1;
    };

    for (Token* token = head_; token != nullptr;) {
        // Definitions cannot nest, and one without a name is rejected the same way.
        if (token->kind == TokFunction) {
            if (definition != nullptr)
                return fail("Expected end function", token->position);
            if (token->ident == nullptr)
                return fail("Expected end function", token->position);
            definition = token;
            beforeDefinition = previous;
        } else if (token->kind == TokEnd && token->ident == endName) {
            if (definition == nullptr)
                return fail("Unexpected end function", token->position);
            Body body;
            // An empty body has no first token. Otherwise the count runs up to the closing "end"
            // token, and the link to it is cut.
            body.first = definition->next != token ? definition->next : nullptr;
            for (Token* t = body.first; t != nullptr; t = t->next) {
                ++body.length;
                if (t->next == token) {
                    t->next = nullptr;
                    break;
                }
            }
            // Only definitions already walked are in `bodies`, so a function must be defined
            // before any call to it. A call to the function from inside its own body fails unless
            // an earlier definition of that name exists. A later definition of the same name
            // replaces the earlier one.
            bodies[definition->ident->view()] = body;
            // Cut the definition out: the list continues after "end function".
            Token* after = token->next;
            // The definition's head and closing tokens are dropped along with the detached body,
            // and previous is reset so that the next token links correctly.
            if (beforeDefinition == nullptr)
                head_ = after;
            else
                beforeDefinition->next = after;
            if (after == nullptr)
                tail_ = beforeDefinition;
            previous = beforeDefinition;
            token = after;
            definition = nullptr;
            continue;
        } else if (token->kind == TokCall) {
            if (token->ident == nullptr || bodies.find(token->ident->view()) == bodies.end())
                return fail("Undefined function", token->position);
            Token* after = token->next;
            int const error = replaceByBody(previous, token, after, token->ident);
            if (error >= 0)
                return error;
            // Continue with the copy: calls inside it are already expanded.
            token = previous == nullptr ? head_ : previous->next;
            while (token->next != after)
                token = token->next;
            previous = token;
            token = after;
            continue;
        } else if (token->kind == TokIdentifier && token->ident->type == Ident::Plain &&
                   (previous == nullptr || previous->kind == TokEndOfStatement) &&
                   bodies.find(token->ident->view()) != bodies.end()) {
            // A statement of only NAME or NAME "(" ")" calls a user function.
            Token* after = token->next;
            // Empty parentheses after the name are taken into the call.
            if (after != nullptr && after->kind == TokOpenParen && after->next != nullptr &&
                after->next->kind == TokCloseParen)
                after = after->next->next;
            // Only a name that forms the whole statement is a call; any other use stays an
            // ordinary identifier for later passes.
            if (isStatementEnd(after)) {
                // The opening marker gets a Name Ident of the same spelling, like those attached
                // to "function" and "call".
                Ident* name = findOrAddIdent(token->ident->text, token->ident->length, Ident::Name);
                bodies.try_emplace(name->view(), bodies[token->ident->view()]);
                int const error = replaceByBody(previous, token, after, name);
                if (error >= 0)
                    return error;
                token = previous == nullptr ? head_ : previous->next;
                while (token->next != after)
                    token = token->next;
                previous = token;
                token = after;
                continue;
            }
        }
        previous = token;
        token = token->next;
    }
    // A definition still open at the end of the list is reported at its "function" token.
    if (definition != nullptr)
        return fail("Expected end function", definition->position);
    return -1;
}

// ------------------------------------------------------------ variables

int Parser::createVariables(CompiledScript& out, ScriptInterface* names, Script* owner) {
    // The event's polyphonic slot, bound to the engine variable of that name.
    polyId_ = &identStore_.emplace_back();
    // This Ident is added only to identStore_ and not to words_, so no source token resolves to
    // it; it appears only in the slot indexes inserted below.
    polyId_->text = "POLY ID";
    polyId_->length = 7;
    polyId_->type = Ident::Plain;
    polyId_->variable = names != nullptr ? names->externVariable(EXTERN_POLY_ID) : nullptr;

    // First walk: implied "declare", program-global keys, declaration count.
    int declarations = 0;
    Token* previous = nullptr;
    // A statement starting with a const modifier or a control-declaring built-in gets an implied
    // declare token in front of it. Setting token to that declare lets the branch below count it
    // in the same iteration.
    for (Token* token = head_; token != nullptr; previous = token, token = token->next) {
        bool const statementStart = previous == nullptr || previous->kind == TokEndOfStatement;
        if (statementStart && (token->kind == TokConst || (namesFunction(token) &&
                                                           token->ident->function->declaresControl()))) {
            Token* declare = newToken(TokDeclare, token->position);
            declare->next = token;
            if (previous == nullptr)
                head_ = declare;
            else
                previous->next = declare;
            token = declare;
        }
        // A global-key built-in needs "(" then a plain identifier; that identifier is bound to the
        // engine's global variable unless it is already bound.
        if (namesFunction(token) && token->ident->function->usesGlobalKey()) {
            Token* open = token->next;
            Token* key = open != nullptr ? open->next : nullptr;
            if (open == nullptr || open->kind != TokOpenParen || key == nullptr || key->kind != TokIdentifier ||
                key->ident->type != Ident::Plain || names == nullptr)
                return fail("Expected PGS key", token->position);
            if (key->ident->variable == nullptr)
                key->ident->variable = names->globalVariable(key->ident->text, key->ident->length);
        }
        if (token->kind == TokDeclare) {
            ++declarations;
            Token* next = token->next;
            while (next != nullptr && (next->kind == TokConst || next->kind == TokPolyphonic))
                next = next->next;
            // After the modifiers, only a control-declaring built-in may follow declare.
            if (namesFunction(next) && !next->ident->function->declaresControl())
                return fail("Unexpected function", next->position);
        }
    }

    // Allocated once, with room for every declare counted, because Idents and controls keep
    // pointers to these Variables; the second walk creates at most that many.
    out.variables.reset(new Variable[size_t(declarations) + 1]);
    out.variableCount = 0;
    std::unordered_map<std::string, Variable*> declared;  // lower-cased names

    // Second walk: one variable per declaration.
    bool inInit = false;
    for (Token* token = head_; token != nullptr; token = token->next) {
        if (token->kind == TokOn) {
            inInit = identIs(token->ident, "init");
            continue;
        }
        if (token->kind == TokEnd && identIs(token->ident, "on")) {
            inInit = false;
            continue;
        }
        if (token->kind != TokDeclare)
            continue;
        // Array storage and controls are made by running the declaration, which
        // must not happen on the audio thread: only "on init" may declare.
        if (!inInit)
            return fail("Declaration outside on init", token->position);
        bool isConst = false, polyphonic = false;
        // Modifiers, in any order or repeated, are unlinked from the list, so later passes see
        // declare, an optional control built-in and the name.
        while (token->next != nullptr && (token->next->kind == TokConst || token->next->kind == TokPolyphonic)) {
            (token->next->kind == TokConst ? isConst : polyphonic) = true;
            token->next = token->next->next;
        }
        Token* nameToken = token->next;
        ScriptFunction const* control = nullptr;
        if (namesFunction(nameToken)) {
            control = nameToken->ident->function;
            nameToken = nameToken->next;
        }
        if (nameToken == nullptr || nameToken->kind != TokIdentifier || nameToken->ident->type != Ident::Plain ||
            nameToken->ident == polyId_)
            return fail("Expected variable name", token->position);
        Ident* ident = nameToken->ident;
        // A name that is already bound is either an earlier declaration with the same spelling or
        // an engine or global variable; the second kind may not be redeclared.
        if (ident->variable != nullptr) {
            bool const isScriptVariable = ident->variable >= out.variables.get() &&
                                          ident->variable < out.variables.get() + out.variableCount;
            return fail(isScriptVariable ? "Variable already declared" : "Expected variable name",
                        nameToken->position);
        }
        std::string const key = lowerCase(ident->view());
        // Catches spellings that differ only in case, which are distinct Idents that the pointer
        // check above misses.
        if (declared.count(key) != 0)
            return fail("Variable already declared", nameToken->position);

        Variable& variable = out.variables[size_t(out.variableCount)];
        variable.name = ident->text;
        variable.nameLength = ident->length;
        variable.isConst = isConst;
        variable.polyphonic = polyphonic;
        bool const bracket = nameToken->next != nullptr && nameToken->next->kind == TokOpenBracket;
        // A polyphonic variable is always an array, indexed by the event slot further down.
        bool isString = false, isArray = bracket || polyphonic;
        if (control != nullptr) {
            std::string_view const kind(control->name);
            isString = kind == "ui_label" || kind == "ui_text_edit" || kind == "prop_text";
            isArray = isArray || kind == "ui_table" || kind == "prop_array" || kind == "prop_meter";
        } else {
            // The first or last character sets the type: a name starting with "!" or "@" or ending
            // in "$" is a string, and with brackets it becomes a string array.
            char const first = ident->text[0];
            isString = first == '!' || first == '@' || ident->text[ident->length - 1] == '$';
            if (!isArray && !isString) {
                // A scalar initialised with a string literal is a string.
                Token* assign = nameToken->next;
                // The initialiser test accepts an Eq token, then at most one "(", then a string
                // literal.
                if (assign != nullptr && assign->kind == int(Opcode::Eq)) {
                    Token* value = assign->next;
                    if (value != nullptr && value->kind == TokOpenParen)
                        value = value->next;
                    isString = value != nullptr && value->kind == TokString;
                }
            }
        }
        if (isString && !isArray)
            variable.makeString();
        else
            variable.kind = isString ? Variable::StringArray : (isArray ? Variable::IntegerArray : Variable::Integer);
        if (control != nullptr) {
            // The control limit is checked before anything is created for this declaration.
            if (int(out.controls.size()) >= SCRIPT_MAX_CONTROLS)
                return fail("Too many controls", nameToken->position);
            // The control keeps this Variable's address and its index in out.controls; both stay
            // valid because the variable array is never reallocated.
            variable.control = new UIControl(&variable, int(out.controls.size()), owner);
            out.controls.push_back(variable.control);
        }
        ident->variable = &variable;
        declared.emplace(key, &variable);
        ++out.variableCount;
    }

    // Names are case-insensitive: an unbound spelling takes the binding of an
    // already bound one that differs only in the case of A-Z.
    std::unordered_map<std::string, Variable*> bound;
    for (Ident& ident : identStore_)
        if (ident.type == Ident::Plain && ident.variable != nullptr && &ident != polyId_)
            bound.emplace(lowerCase(ident.view()), ident.variable);
    for (Ident& ident : identStore_) {
        if (ident.type != Ident::Plain || ident.variable != nullptr)
            continue;
        auto found = bound.find(lowerCase(ident.view()));
        if (found != bound.end())
            ident.variable = found->second;
    }
    // Any plain identifier still unbound after case folding is an error.
    for (Token* token = head_; token != nullptr; token = token->next)
        if (token->kind == TokIdentifier && token->ident->type == Ident::Plain && token->ident->variable == nullptr)
            return fail("Unknown identifier", token->position);

    // Each use of a polyphonic variable reads the element of the event's slot.
    for (Token* token = head_; token != nullptr; token = token->next) {
        // A use of v becomes v [ POLY ID ], and token moves onto the inserted "]" so that the new
        // tokens are not scanned again.
        if (token->kind != TokIdentifier || token->ident->variable == nullptr || !token->ident->variable->polyphonic)
            continue;
        Token* open = insertAfter(token, TokOpenBracket);
        Token* slot = insertAfter(open, TokIdentifier, polyId_);
        token = insertAfter(slot, TokCloseBracket);
    }
    return -1;
}

}  // namespace tarvo
