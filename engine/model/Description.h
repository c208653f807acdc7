#pragma once
// The instrument description text: a relaxed JSON dialect in which every
// object is one module whose first member names its type and every further
// member sets one parameter by name. Reading never half-succeeds: on failure
// everything read so far is destroyed and null is returned, with messages
// (and the line) through the text sinks.
//
// Threads: message thread.

namespace tarvo {

class Module;

struct JSON {
    enum Token {
        End = 0,
        String = 1,
        Number = 2,
        ObjectStart = 3,
        ObjectEnd = 4,
        ArrayStart = 5,
        ArrayEnd = 6,
        True = 7,
        False = 8,
        Null = 9,
    };

    // Reads the next token at *cursor and advances past it. A string keeps a
    // pointer to its raw (still escaped) characters.
    Token parse(char const** cursor);
    // Writes the token's text with escapes resolved; `out` needs length + 1 bytes.
    void unescape(char* out) const;

    Token token = End;
    char const* text = nullptr;  // string: first raw character
    int length = 0;              // string: raw character count
    double number = 0.0;
    bool numberOverflow = false;  // a number too large for a double
};

// Longest nesting of modules and arrays the reader accepts.
constexpr int MaxDescriptionDepth = 64;

// Reads a description; the caller owns the result. Null on failure.
Module* deserialize(char const* text, Module* parent);
// Writes a module and its subtree (every parameter); the caller frees the
// result with delete[]. Null (length 0) for a null module.
char* serialize(Module* module, int& length, bool all = true);

}  // namespace tarvo
