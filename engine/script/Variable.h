#pragma once
// A script variable: integer, integer array, string or string array. Integer
// values are 32-bit; every string element is a 128-byte buffer holding at most
// 126 characters and the terminator. Storage is created on the message thread
// (compiling, "on init"); callbacks on the audio thread only read and write it.

#include <cstdint>
#include <memory>

#include "engine/script/ScriptLimits.h"

namespace tarvo {

class UIControl;

struct Variable {
    enum Kind : int32_t {
        Integer = 0,
        IntegerArray = 1,
        String = 2,
        StringArray = 3,
    };

    Variable() = default;
    ~Variable();
    Variable(Variable const&) = delete;
    Variable& operator=(Variable const&) = delete;

    bool isString() const { return kind == String || kind == StringArray; }
    bool isArray() const { return kind == IntegerArray || kind == StringArray; }
    // How many values an initializer list may give: the element count of an
    // array, one for a scalar.
    int initializerCapacity() const { return isArray() ? count : 1; }

    // Makes this an array of `elements` zeroed elements (clamped to
    // 0..1,000,000). A string array of 0 elements becomes a scalar string.
    // Returns the bytes now held, or -1 when memory could not be had.
    int64_t allocArray(int elements);
    // Makes a scalar string (one zeroed element).
    void makeString();

    // The element's buffer, or null for an integer variable or an index outside.
    char* getString(int index);
    // Copies at most 126 characters. With `literal`, the text ends at the first
    // double quote not preceded by a backslash, and that backslash is dropped.
    void setString(char const* text, int index, bool literal);
    // The integer element, or null outside the variable.
    int32_t* intAt(int index) { return (kind == Integer ? index == 0 : (kind == IntegerArray && index >= 0 && index < count)) ? ints + index : nullptr; }

    char const* name = nullptr;  // the declaring identifier's text, not terminated
    int nameLength = 0;
    Kind kind = Integer;
    int32_t count = 0;           // elements of an array; 0 for a scalar
    UIControl* control = nullptr;  // owned
    bool isConst = false;
    bool known = false;          // the const value is known while compiling
    bool polyphonic = false;
    int32_t scalar = 0;          // the value of an integer scalar
    int32_t* ints = &scalar;     // integer kinds: count (at least 1) elements
    char* strings = nullptr;     // string kinds: max(count, 1) elements of 128 bytes

private:
    std::unique_ptr<int32_t[]> intStorage_;
    std::unique_ptr<char[]> stringStorage_;
};

// Copies the text of `text` (at most 126 characters, or up to an unescaped
// double quote for a literal) into a 128-byte element; returns the length.
int copyScriptString(char* element, char const* text, bool literal);

}  // namespace tarvo
