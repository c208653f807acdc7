#pragma once
// Turns one script text into a CompiledScript: tokenize (with conditional code
// against the defines text), link names to built-ins and engine variables,
// inline user functions, create variables and controls, compile bytecode. Each
// pass returns -1 on success or the source position of its first error; the
// message then gets " at line N" and goes into the status text.
//
// Threads: message thread. A Parser holds nothing between parses that the
// result needs.

#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/script/CompiledScript.h"
#include "engine/script/Opcode.h"
#include "engine/script/ScriptLimits.h"

namespace tarvo {

class Script;
class ScriptInterface;
struct ScriptFunction;

// One distinct spelling in the source.
struct Ident {
    enum Type : int32_t {
        Name = 0,           // attached to "on", "function", "end" or "call"
        StringLiteral = 1,  // the text including its quotes
        Plain = 2,          // an identifier
        Function = 3,       // a built-in function
    };
    char const* text = nullptr;  // into the source; not terminated
    int length = 0;
    Type type = Plain;
    ScriptFunction const* function = nullptr;
    Variable* variable = nullptr;  // script variable, engine variable or global key

    std::string_view view() const { return {text, size_t(length)}; }
};

struct Token {
    int position = 0;  // offset in the source, for error lines
    int kind = 0;      // Opcode or TokenKind number
    Ident* ident = nullptr;
    int32_t value = 0;  // integer literals
    Token* next = nullptr;
};

class Parser {
public:
    explicit Parser(ScriptLimits limits = {});
    ~Parser();
    Parser(Parser const&) = delete;
    Parser& operator=(Parser const&) = delete;

    // Compiles `source`. On failure `out` holds no program and no variables, and
    // `status` (128 bytes) holds the message with " at line N".
    bool parse(char const* source, char const* defines, ScriptInterface* names, Script* owner,
               CompiledScript& out, char* status);

    // The passes, in order; each returns -1 or the error position.
    int tokenize(char const* source, char const* defines);
    int linkFunctionsAndExterns(ScriptInterface* names);
    int inlineFunctions();
    int createVariables(CompiledScript& out, ScriptInterface* names, Script* owner);
    int compileBytecode(CompiledScript& out);

    // The message of the last failing pass ("Error" when it left none).
    char const* errorMessage() const { return message_[0] != 0 ? message_ : "Error"; }
    Token* firstToken() const { return head_; }

    // Appends " at line N" (N = 1 + line breaks before `position`, "\r\n" and
    // "\n\r" counting once) without passing 127 characters.
    static void addScriptLineToErrorText(char* message, char const* source, int position);
    static int lineAt(char const* source, int position);

private:
    friend class Compiler;

    int fail(char const* message, int position);
    Token* newToken(int kind, int position, Ident* ident = nullptr, int32_t value = 0);
    void append(Token* token);
    void appendEndOfStatement(int position);
    Ident* findOrAddIdent(char const* text, int length, Ident::Type type);
    Token* insertAfter(Token* where, int kind, Ident* ident = nullptr);

    // Tokenizer helpers.
    int readConditional(int& pos, char const* word, int wordLength, char const* defines);
    int checkFunctionArguments(Token* function, bool nested);

    ScriptLimits limits_;
    char const* source_ = nullptr;
    std::deque<Token> tokenStore_;
    std::deque<Ident> identStore_;
    std::unordered_map<std::string_view, Ident*> words_;   // plain identifiers and strings
    std::unordered_map<std::string_view, Ident*> names_;   // names attached to keywords
    Token* head_ = nullptr;
    Token* tail_ = nullptr;
    Ident* polyId_ = nullptr;
    char message_[SCRIPT_STRING_BYTES] = {};
};

}  // namespace tarvo
