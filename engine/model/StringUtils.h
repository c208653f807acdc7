#pragma once
// Small text helpers used all over the engine. None of them allocates except
// `copy` and `resize`, which return new[] arrays the caller frees with delete[].

namespace tarvo {

struct StringUtils {
    // New heap copy (null for null); with `slashes` every '\\' becomes '/'.
    static char* copy(char const* text, bool slashes = false);
    // New buffer of (newLength / 8) * 8 + 8 bytes holding the first
    // min(old, new) bytes of `data`, zeroed up to and terminated at newLength.
    static char* resize(void const* data, int oldLength, int newLength);
    // Offset of the first occurrence of `what` in `text`, or -1.
    static int find(char const* text, char const* what);
    // ASCII case-insensitive comparison of `length` characters (negative: the
    // length of `a`, including its terminator).
    static bool sameIgnoringCase(char const* a, char const* b, int length);
    // Case-insensitive path comparison with '/' equal to '\\'; with `prefix` the
    // first path may be a leading part of the second.
    static bool samePath(char const* a, char const* b, bool prefix);
    // Copies at most `max` characters (all when negative) and terminates.
    static int print(char* out, char const* text, int max = -1);
    static int printInt(char* out, int value);
    static int printHex(char* out, int value);
    // Fixed-point text with `decimals` digits; rounds half up on the magnitude.
    static int printFloat(char* out, double value, int decimals);
    // Offset of the first digit, '+', '-' or '.', or of the terminator.
    static int findNumber(char const* text);
    // Parses sign, digits, '.' fraction and exponent; returns characters used.
    static int readNumber(double& value, char const* text);
};

// Growable text, always terminated once something was added.
class StringBuffer {
public:
    StringBuffer() = default;
    ~StringBuffer() { delete[] text_; }
    StringBuffer(StringBuffer const&) = delete;
    StringBuffer& operator=(StringBuffer const&) = delete;

    // Appends `length` characters (-1: up to the terminator); returns the new length.
    int add(char const* text, int length = -1);
    int addChar(char c) { return add(&c, 1); }
    // Hands the text to the caller (delete[]), reports its length, empties the buffer.
    char* get(int& length);

    char const* text() const { return text_ ? text_ : ""; }
    int length() const { return length_; }

private:
    char* text_ = nullptr;
    int length_ = 0;
    int capacity_ = 0;
};

}  // namespace tarvo
