/*
 * Holds the engine's text helpers: heap copies and resized buffers, ASCII case-insensitive and
 * path comparisons, number printing into caller-supplied buffers, number parsing, and the growable
 * StringBuffer. The print functions write into memory the caller sizes, always add a terminator
 * and return the count without it; printInt and printFloat build on printUnsigned. readNumber
 * scans the accepted syntax by hand and passes only the unsigned span to std::from_chars.
 * StringBuffer owns its array until get hands it over and leaves the buffer empty.
 */
#include "engine/model/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tarvo {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits come out least significant first and are reversed into out; the do-while makes 0 print as
// "0". 24 places cover the 20 digits of the largest uint64_t, and out needs room for n + 1 bytes.
int printUnsigned(char* out, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    return n;
}

}  // namespace

char* StringUtils::copy(char const* text, bool slashes) {
    if (text == nullptr)
        return nullptr;
    // Copies n + 1 bytes so the terminator comes along; the slash replacement covers only the n
    // characters before it.
    size_t const n = std::strlen(text);
    char* result = new char[n + 1];
    std::memcpy(result, text, n + 1);
    if (slashes)
        std::replace(result, result + n, '\\', '/');
    return result;
}

char* StringUtils::resize(void const* data, int oldLength, int newLength) {
    if (newLength < 0)
        newLength = 0;
    if (oldLength < 0)
        oldLength = 0;
    // Rounds down to a multiple of 8 and adds 8, so there is always a byte past newLength:
    // newLength 5 gives 8 bytes, newLength 8 gives 16, leaving room for the terminator written at
    // result[newLength].
    int const size = (newLength / 8) * 8 + 8;
    char* result = new char[size];
    int const keep = std::min(oldLength, newLength);
    if (keep > 0 && data != nullptr)
        std::memcpy(result, data, keep);
    // Everything past the kept bytes is zeroed, so a grown buffer shows no old heap contents.
    std::memset(result + keep, 0, size - keep);
    result[newLength] = 0;
    return result;
}

int StringUtils::find(char const* text, char const* what) {
    if (text == nullptr || what == nullptr)
        return -1;
    char const* hit = std::strstr(text, what);
    return hit ? int(hit - text) : -1;
}

bool StringUtils::sameIgnoringCase(char const* a, char const* b, int length) {
    if (a == nullptr || b == nullptr)
        return a == b;
    // With the terminator counted, the terminators are compared too, so "ab" does not match "abc".
    if (length < 0)
        length = int(std::strlen(a)) + 1;
    for (int i = 0; i < length; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

bool StringUtils::samePath(char const* a, char const* b, bool prefix) {
    if (a == nullptr || b == nullptr)
        return a == b;
    for (;; ++a, ++b) {
        char ca = lowerAscii(*a), cb = lowerAscii(*b);
        if (ca == '\\')
            ca = '/';
        if (cb == '\\')
            cb = '/';
        // When a ends, the match holds if b ends as well, or in prefix mode whatever follows:
        // "Samples\Kick" is a prefix of "samples/kick/1.wav". If b ends first, its 0 differs from
        // a's character and the loop returns false.
        if (ca == 0)
            return cb == 0 || prefix;
        if (ca != cb)
            return false;
    }
}

int StringUtils::print(char* out, char const* text, int max) {
    int n = 0;
    if (text != nullptr)
        while (text[n] != 0 && (max < 0 || n < max)) {
            out[n] = text[n];
            ++n;
        }
    out[n] = 0;
    return n;
}

int StringUtils::printInt(char* out, int value) {
    if (value < 0) {
        out[0] = '-';
        // Negating in 64 bits keeps INT_MIN exact, where the negation would overflow as an int.
        return 1 + printUnsigned(out + 1, uint64_t(-int64_t(value)));
    }
    return printUnsigned(out, uint64_t(value));
}

int StringUtils::printHex(char* out, int value) {
    char digits[9];
    // Reinterpreted as unsigned, so -1 prints as "ffffffff"; lowercase, no prefix, no leading
    // zeros.
    uint32_t v = uint32_t(value);
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    return n;
}

int StringUtils::printFloat(char* out, double value, int decimals) {
    decimals = std::clamp(decimals, 0, 15);
    int n = 0;
    if (std::isnan(value))
        return print(out, "nan");
    // Negative zero fails this test and prints without a sign.
    if (value < -0.0) {
        out[n++] = '-';
        value = -value;
    }
    if (std::isinf(value))
        return n + print(out + n, "inf");
    // Adds half a unit of the last printed digit before truncating, so 2.5 with no decimals
    // becomes 3.0 and prints "3", and -2.5 prints "-3".
    value += 0.5 * std::pow(10.0, -decimals);
    // Beyond what 64-bit integers hold exactly, fall back to exponent form so
    // that a huge value neither overflows the buffer nor turns into garbage.
    if (value >= 9.0e15) {
        n += std::snprintf(out + n, 24, "%.*e", std::min(decimals, 6), value);
        return n;
    }
    double const whole = std::floor(value);
    n += printUnsigned(out + n, uint64_t(whole));
    if (decimals > 0) {
        out[n++] = '.';
        // The digits of the remaining fraction, taken in one extended-precision
        // step so that rounding errors of ten successive multiplications cannot
        // creep into the last digits.
        long double const scaled = (static_cast<long double>(value) - static_cast<long double>(whole)) *
                                   powl(10.0L, decimals);
        // The clamp keeps the fraction within decimals digits.
        uint64_t const limit = uint64_t(powl(10.0L, decimals)) - 1;
        uint64_t digits = std::min(uint64_t(scaled), limit);
        // Filled from the right, keeping leading zeros: a fraction of 5 hundredths with two
        // decimals prints "05".
        for (int i = decimals - 1; i >= 0; --i) {
            out[n + i] = char('0' + digits % 10);
            digits /= 10;
        }
        n += decimals;
    }
    out[n] = 0;
    return n;
}

int StringUtils::findNumber(char const* text) {
    int i = 0;
    while (text[i] != 0 && !isDigit(text[i]) && text[i] != '+' && text[i] != '-' && text[i] != '.')
        ++i;
    return i;
}

// Returns the characters consumed, sign included. Text without any digit before or after the
// point, such as "-" or ".", yields 0.0 and consumes nothing.
int StringUtils::readNumber(double& value, char const* text) {
    int i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    int const start = i;
    while (isDigit(text[i]))
        ++i;
    int mantissaDigits = i - start;
    if (text[i] == '.') {
        int j = i + 1;
        while (isDigit(text[j]))
            ++j;
        mantissaDigits += j - i - 1;
        i = j;
    }
    if (mantissaDigits == 0) {
        value = 0.0;
        return 0;
    }
    // An exponent is consumed only when digits follow it: "2e" gives 2 with one character used,
    // the 'e' left unread.
    if (text[i] == 'e' || text[i] == 'E') {
        int j = i + 1;
        if (text[j] == '+' || text[j] == '-')
            ++j;
        if (isDigit(text[j])) {
            while (isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double parsed = 0.0;
    // Parsing starts after the sign, which is applied afterwards; std::from_chars accepts no '+'.
    auto result = std::from_chars(text + start, text + i, parsed, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: saturate instead of keeping junk.
        char const* e = std::find_if(text + start, text + i, [](char c) { return c == 'e' || c == 'E'; });
        // A negative exponent means the value underflowed: "1e-999" becomes 0 and "1e999" becomes
        // HUGE_VAL.
        bool const tiny = e != text + i && e[1] == '-';
        parsed = tiny ? 0.0 : HUGE_VAL;
    }
    value = negative ? -parsed : parsed;
    return i;
}

int StringBuffer::add(char const* text, int length) {
    if (length < 0)
        length = text ? int(std::strlen(text)) : 0;
    // Space is checked for the terminator too. Growth starts at 64 and doubles: 60 characters plus
    // 10 more need 71 bytes, giving 128.
    if (length_ + length + 1 > capacity_) {
        int capacity = std::max(64, capacity_);
        while (capacity < length_ + length + 1)
            capacity *= 2;
        char* grown = new char[capacity];
        if (length_ > 0)
            std::memcpy(grown, text_, length_);
        delete[] text_;
        text_ = grown;
        capacity_ = capacity;
    }
    if (length > 0)
        std::memcpy(text_ + length_, text, length);
    length_ += length;
    // The terminator is written even for an empty addition, so after any add the text is
    // allocated.
    text_[length_] = 0;
    return length_;
}

char* StringBuffer::get(int& length) {
    length = length_;
    char* result = text_;
    // An empty buffer still hands over a one-byte empty string, so the caller always gets an array
    // to delete[].
    if (result == nullptr) {
        result = new char[1];
        result[0] = 0;
    }
    // Forgetting the array keeps the destructor from freeing what the caller now owns.
    text_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    return result;
}

}  // namespace tarvo
