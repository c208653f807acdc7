// The tokenizer pass of the parser: source text to a token list. Comments,
// line continuation, conditional code against the defines text, operator and
// keyword texts, words, strings and numbers.
#include <cstdio>
#include <cstring>

#include "engine/script/Parser.h"
#include "engine/script/ScriptTables.h"

namespace tarvo {
namespace {

// `kind` is an Opcode value for the operators (the tokenizer compares it with Opcode::Add and
// Opcode::Sub) or a token kind for punctuation and keywords.
struct OperatorText {
    char const* text;
    int kind;
};

// Tried in this order; the first that matches wins.
constexpr OperatorText OPERATOR_TEXTS[] = {
    {"not", 0}, {".not.", 1}, {"*", 3}, {"/", 4}, {"mod", 5}, {"+", 6}, {"-", 7}, {"<<", 8}, {">>", 9},
    {"==", 10}, {"=", 10}, {":=", 10}, {"!=", 13}, {"<>", 13}, {"#", 13}, {">=", 14}, {"<=", 15},
    {"<", 11}, {">", 12}, {";", TokEndOfStatement}, {"and", 16}, {"or", 17}, {".and.", 18},
    {".or.", 19}, {"&", 20}, {"[", TokOpenBracket}, {"]", TokCloseBracket}, {"(", TokOpenParen},
    {",", TokComma}, {")", TokCloseParen}, {"on", TokOn}, {"function", TokFunction}, {"end", TokEnd},
    {"call", TokCall}, {"exit", TokExit}, {"return", TokExit}, {"if", TokIf}, {"else", TokElse},
    {"while", TokWhile}, {"select", TokSelect}, {"case", TokCase}, {"to", TokTo},
    {"declare", TokDeclare}, {"var", TokDeclare}, {"const", TokConst}, {"polyphonic", TokPolyphonic},
};
// Order matters because the first match wins: "==" must come before "=", and ">=" and "<=" before
// ">" and "<".
static_assert(std::size(OPERATOR_TEXTS) == 46);

// A word may contain these characters, but callers also require that it not start with a digit.
bool isIdentChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '$' || c == '%' || c == '@' || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unlike isIdentChar, this excludes "!$%@_"; it decides which operator texts are word-like and
// need a boundary after them.
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Compares only when the word is at least as long as the prefix, so a 4-character word never
// matches "USE_CODE_IF".
bool startsWith(char const* text, int length, char const* prefix) {
    int const n = int(std::strlen(prefix));
    return length >= n && std::strncmp(text, prefix, size_t(n)) == 0;
}

// A symbol of the defines text: separated by control characters, the blank,
// punctuation below '-' and ';'.
bool isDefineSeparator(char c) {
    // The cast to unsigned char keeps bytes 0x80 and above inside symbols, and '-', '.' and
    // letters never separate.
    return static_cast<unsigned char>(c) < 0x2D || c == ';';
}

// The match is exact on length, so the symbol "DEBUG" does not match "DEBUG2"; a null defines text
// or an empty symbol is never defined, and the empty run after trailing separators cannot match.
bool isDefined(char const* defines, char const* symbol, int length) {
    if (defines == nullptr || length <= 0)
        return false;
    char const* p = defines;
    while (*p != 0) {
        while (*p != 0 && isDefineSeparator(*p))
            ++p;
        char const* start = p;
        while (*p != 0 && !isDefineSeparator(*p))
            ++p;
        if (p - start == length && std::strncmp(start, symbol, size_t(length)) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Reverse lookup that gives the first text listed for a kind, e.g. "==" for the kind shared by
// "=", ":=" and "=="; kinds absent from the table fall back to the switch.
char const* opcodeText(int kind) {
    for (OperatorText const& entry : OPERATOR_TEXTS)
        if (entry.kind == kind)
            return entry.text;
    switch (kind) {
    case 2: return "-";
    case TokIdentifier: return "identifier";
    case TokInteger: return "number";
    case TokString: return "string";
    default: return "?";
    }
}

int Parser::lineAt(char const* source, int position) {
    int line = 1;
    for (int i = 0; i < position && source[i] != 0; ++i) {
        char const c = source[i];
        if (c != '\n' && c != '\r')
            continue;
        ++line;
        char const other = c == '\n' ? '\r' : '\n';
        if (i + 1 < position && source[i + 1] == other)
            ++i;
    }
    return line;
}

// `message` is taken to be a SCRIPT_STRING_BYTES buffer: a full one gets nothing added, and
// snprintf truncates the rest.
void Parser::addScriptLineToErrorText(char* message, char const* source, int position) {
    size_t const used = std::strlen(message);
    if (used >= SCRIPT_STRING_BYTES - 1)
        return;
    std::snprintf(message + used, SCRIPT_STRING_BYTES - used, " at line %d", lineAt(source, position));
}

// Blank lines, "\r\n" and ";" after a line break each collapse into one statement end.
void Parser::appendEndOfStatement(int position) {
    if (tail_ != nullptr && tail_->kind == TokEndOfStatement)
        return;
    append(newToken(TokEndOfStatement, position));
}

// A word beginning with "USE_CODE_IF" at `pos`: reads "(SYMBOL)" and either
// continues after it or skips to the matching "END_USE_CODE".
int Parser::readConditional(int& pos, char const* word, int wordLength, char const* defines) {
    // Returns -1 when tokenizing should go on; any other value comes from fail and is passed up by
    // tokenize.
    int const wordPosition = int(word - source_);
    bool const negated = startsWith(word, wordLength, "USE_CODE_IF_NOT");
    int p = pos;
    // Only blanks may separate the word from "("; a line break there is an error.
    while (source_[p] == ' ' || source_[p] == '\t')
        ++p;
    if (source_[p] != '(')
        return fail("Missing (", wordPosition);
    // The symbol runs to the first ")" and may cross lines; with no ")" before the end of the text
    // this is an error.
    int const symbolStart = ++p;
    while (source_[p] != 0 && source_[p] != ')')
        ++p;
    if (source_[p] != ')')
        return fail("Missing )", wordPosition);
    // Blanks around the symbol are not part of it.
    int start = symbolStart, end = p;
    while (start < end && (source_[start] == ' ' || source_[start] == '\t'))
        ++start;
    while (end > start && (source_[end - 1] == ' ' || source_[end - 1] == '\t'))
        --end;
    // Past the ")" either way, so included code continues right after the condition.
    pos = p + 1;
    // The code is kept when the test is true: e.g. USE_CODE_IF_NOT(X) with X defined compares true
    // with true, so the code is skipped.
    if (isDefined(defines, source_ + start, end - start) != negated)
        return -1;
    // Skip the excluded code, counting nested conditions, as plain text.
    int depth = 1;
    while (source_[pos] != 0) {
        char const c = source_[pos];
        // Only the start of a word is considered, and the whole word is consumed, so a name such
        // as "XUSE_CODE_IF" never counts; text inside strings and comments counts too.
        bool const wordStart = isIdentChar(c) && !isDigit(c) && (pos == 0 || !isIdentChar(source_[pos - 1]));
        if (!wordStart) {
            ++pos;
            continue;
        }
        int const start2 = pos;
        while (isIdentChar(source_[pos]))
            ++pos;
        char const* text = source_ + start2;
        int const length = pos - start2;
        if (startsWith(text, length, "USE_CODE_IF"))
            ++depth;
        else if (startsWith(text, length, "END_USE_CODE") && --depth == 0)
            return -1;
    }
    // Excluded code that never ends would silently hide the rest of the script.
    return fail("Missing END_USE_CODE", wordPosition);
}

// Returns -1 on success; three leading bytes EF BB BF (the UTF-8 byte order mark) are skipped.
int Parser::tokenize(char const* source, char const* defines) {
    source_ = source;
    int pos = 0;
    if (static_cast<unsigned char>(source[0]) == 0xEF && static_cast<unsigned char>(source[1]) == 0xBB &&
        static_cast<unsigned char>(source[2]) == 0xBF)
        pos = 3;
    for (;;) {
        char const c = source[pos];
        if (c == 0) {
            appendEndOfStatement(pos);
            return -1;
        }
        if (c == ' ' || c == '\t') {
            ++pos;
            continue;
        }
        // Each break ends the statement; a "\r\n" pair calls twice, but the second call is
        // absorbed.
        if (c == '\n' || c == '\r') {
            appendEndOfStatement(pos);
            ++pos;
            continue;
        }
        // The line break is left in place so that it still ends the statement.
        if (c == '\'') {
            while (source[pos] != 0 && source[pos] != '\n' && source[pos] != '\r')
                ++pos;
            continue;
        }
        // Line breaks inside the comment are consumed, so a multi-line brace comment adds no
        // statement end.
        if (c == '{') {
            // Nested pairs are skipped whole; an unterminated comment runs to the end.
            int depth = 0;
            do {
                if (source[pos] == '{')
                    ++depth;
                else if (source[pos] == '}')
                    --depth;
                ++pos;
            } while (depth > 0 && source[pos] != 0);
            continue;
        }
        // Text after "..." on the same line is dropped, and the breaks and blanks that follow are
        // eaten, so the next line continues the statement.
        if (c == '.' && source[pos + 1] == '.' && source[pos + 2] == '.') {
            while (source[pos] != 0 && source[pos] != '\n' && source[pos] != '\r')
                ++pos;
            while (source[pos] == '\n' || source[pos] == '\r' || source[pos] == ' ' || source[pos] == '\t')
                ++pos;
            continue;
        }
        if (!isDigit(c)) {
            OperatorText const* matched = nullptr;
            for (OperatorText const& entry : OPERATOR_TEXTS) {
                size_t const n = std::strlen(entry.text);
                if (std::strncmp(source + pos, entry.text, n) != 0)
                    continue;
                // Word-like texts need a non-identifier character after them, so "order" is not
                // "or" followed by "der"; texts ending in '.' or a symbol match anywhere.
                if (isAlnum(entry.text[n - 1]) && isIdentChar(source[pos + n]))
                    continue;
                matched = &entry;
                break;
            }
            if (matched != nullptr) {
                int const start = pos;
                pos += int(std::strlen(matched->text));
                int kind = matched->kind;
                // '+' or '-' is binary only after a value (identifier, number, string, ")" or
                // "]"); e.g. in "(-1" it is unary, so '+' is dropped and '-' becomes Opcode::Neg.
                if (kind == int(Opcode::Add) || kind == int(Opcode::Sub)) {
                    int const previous = tail_ != nullptr ? tail_->kind : -1;
                    bool const binary = previous == TokCloseBracket || previous == TokCloseParen ||
                                        previous == TokIdentifier || previous == TokInteger ||
                                        previous == TokString;
                    if (!binary) {
                        if (kind == int(Opcode::Add))
                            continue;  // a unary plus changes nothing
                        kind = int(Opcode::Neg);
                    }
                }
                if (kind == TokEndOfStatement) {
                    appendEndOfStatement(start);
                    continue;
                }
                Token* token = newToken(kind, start);
                append(token);
                if (kind == TokEnd) {
                    // "end if", "end on": the word that names the block is read at once,
                    // so keywords such as "if" become its name.
                    int p = pos;
                    while (source[p] == ' ' || source[p] == '\t')
                        ++p;
                    // Only a lowercase first letter is read here; any other name is attached later
                    // by the identifier branch.
                    if (source[p] >= 'a' && source[p] <= 'z') {
                        int const wordStart = p;
                        while (isIdentChar(source[p]))
                            ++p;
                        token->ident = findOrAddIdent(source + wordStart, p - wordStart, Ident::Name);
                        pos = p;
                    }
                }
                continue;
            }
        }
        if (c == '"') {
            int end = pos + 1;
            // The closing quote is the first '"' not directly after a backslash.
            while (source[end] != 0 && !(source[end] == '"' && source[end - 1] != '\\'))
                ++end;
            if (source[end] == 0)
                return fail("Missing \"", pos);
            // The text kept includes both quotes: for "ab" at position 0, end is 3 and the length
            // 4.
            Ident* ident = findOrAddIdent(source + pos, end - pos + 1, Ident::StringLiteral);
            append(newToken(TokString, pos, ident));
            pos = end + 1;
            continue;
        }
        if (isIdentChar(c) && !isDigit(c)) {
            int const start = pos;
            while (isIdentChar(source[pos]))
                ++pos;
            char const* word = source + start;
            int const length = pos - start;
            if (length >= 10 && startsWith(word, length, "USE_CODE_IF")) {
                int const error = readConditional(pos, word, length, defines);
                if (error >= 0)
                    return error;
                continue;
            }
            // Reaching END_USE_CODE here ends included code; nothing is counted, so one outside a
            // condition is also ignored.
            if (startsWith(word, length, "END_USE_CODE"))
                continue;
            // A name after "on", "function", "call" or "end" belongs to that keyword.
            if (tail_ != nullptr && tail_->ident == nullptr &&
                (tail_->kind == TokOn || tail_->kind == TokFunction || tail_->kind == TokCall ||
                 tail_->kind == TokEnd)) {
                tail_->ident = findOrAddIdent(word, length, Ident::Name);
                continue;
            }
            // A word found in words_ is never replaced by a script constant.
            auto known = words_.find(std::string_view(word, size_t(length)));
            if (known == words_.end()) {
                if (ScriptConstant const* constant = lookupScriptConstant(word, length)) {
                    if (tail_ != nullptr && tail_->kind == int(Opcode::Neg)) {
                        tail_->kind = TokInteger;
                        // A Neg just before folds into one negative number token; the subtraction
                        // is unsigned so the minimum value does not overflow.
                        tail_->value = int32_t(0u - uint32_t(constant->value));
                    } else {
                        append(newToken(TokInteger, start, nullptr, constant->value));
                    }
                    continue;
                }
            }
            append(newToken(TokIdentifier, start, findOrAddIdent(word, length, Ident::Plain)));
            continue;
        }
        if (isDigit(c)) {
            int const start = pos;
            uint32_t value = 0;
            // Digits accumulate modulo 2^32, and letters right after a number start a new word:
            // "12ab" is 12 then "ab".
            while (isDigit(source[pos]))
                value = value * 10u + uint32_t(source[pos++] - '0');
            if (tail_ != nullptr && tail_->kind == int(Opcode::Neg)) {
                tail_->kind = TokInteger;
                // E.g. "-2147483648" reads 2147483648 into `value`, and 0u minus it stores
                // -2147483648 without signed overflow.
                tail_->value = int32_t(0u - value);
            } else {
                append(newToken(TokInteger, start, nullptr, int32_t(value)));
            }
            continue;
        }
        // Reached by characters no branch accepts, such as '?'.
        return fail("Unexpected character", pos);
    }
}

}  // namespace tarvo
