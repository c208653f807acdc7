// The engine's text helpers: fixed-point printing, number reading, comparisons.
#include <gtest/gtest.h>

#include <string>

#include "engine/model/StringUtils.h"

using tarvo::StringBuffer;
using tarvo::StringUtils;

namespace {

// printFloat returns the length written. Ties round away from zero (2.5 gives 3, -1.25 gives
// -1.3), and negative zero prints without a sign.
TEST(StringUtils, PrintFloat) {
    struct Case {
        double value;
        int decimals;
        char const* text;
    } const cases[] = {
        {-0.0, 1, "0.0"},     {2.345, 2, "2.35"},  {2.5, 0, "3"},          {0.0, 0, "0"},
        {-1.25, 1, "-1.3"},   {12.0, 10, "12.0000000000"},                 {0.1, 3, "0.100"},
        {1e12, 1, "1000000000000.0"},  // far beyond 32 bits, still exact
        {1e300, 2, "1.00e+300"},       // past what integers hold: exponent form, bounded
    };
    for (Case const& c : cases) {
        char text[64];
        int const n = StringUtils::printFloat(text, c.value, c.decimals);
        EXPECT_EQ(std::string(text), c.text) << c.value;
        EXPECT_EQ(n, int(std::string(c.text).size()));
    }
}

// readNumber returns the characters consumed, or 0 with the value set to 0 when no number starts
// the text. An exponent counts only when digits follow, so "5e" and "5e+" stop after the 5, and a
// second point ends the number.
TEST(StringUtils, ReadNumber) {
    struct Case {
        char const* text;
        double value;
        int used;
    } const cases[] = {
        {"12", 12, 2},        {"-3.5x", -3.5, 4},    {"+7", 7, 2},         {"1e3,", 1000, 3},
        {"2E-2", 0.02, 4},    {"5e", 5, 1},          {"5e+", 5, 1},        {".5", 0.5, 2},
        {"-", 0, 0},          {"abc", 0, 0},         {"1.5.5", 1.5, 3},
    };
    for (Case const& c : cases) {
        double value = -99;
        EXPECT_EQ(StringUtils::readNumber(value, c.text), c.used) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    double huge = 0;
    EXPECT_EQ(StringUtils::readNumber(huge, "1e999"), 5);
    EXPECT_TRUE(huge > 1e308) << "overflow saturates instead of leaving junk";
}

// A length of -1 compares whole strings, and 2 compares only two characters. samePath ignores case
// and treats both slashes alike; true lets the first path match as a leading folder. findNumber
// gives the index of the sign or digit, or the text length when none is found.
TEST(StringUtils, Comparisons) {
    EXPECT_TRUE(StringUtils::sameIgnoringCase("Kick", "kICK", -1));
    EXPECT_FALSE(StringUtils::sameIgnoringCase("Kick", "Kicks", -1));
    EXPECT_TRUE(StringUtils::sameIgnoringCase("Kick", "KiXX", 2));
    EXPECT_TRUE(StringUtils::samePath("Kits\\Rock/Kick.wav", "kits/rock\\kick.WAV", false));
    EXPECT_FALSE(StringUtils::samePath("kits/rock", "kits/rock/kick.wav", false));
    EXPECT_TRUE(StringUtils::samePath("kits/rock", "kits/rock/kick.wav", true));
    EXPECT_EQ(StringUtils::find("hello world", "o w"), 4);
    EXPECT_EQ(StringUtils::find("hello", "z"), -1);
    EXPECT_EQ(StringUtils::findNumber("vol -3"), 4);
    EXPECT_EQ(StringUtils::findNumber("none"), 4);
}

TEST(StringUtils, PrintingHelpers) {
    char text[32];
    // The most negative int prints in full: 11 characters including the sign.
    EXPECT_EQ(StringUtils::printInt(text, -2147483647 - 1), 11);
    EXPECT_STREQ(text, "-2147483648");
    // printHex writes lower-case digits without leading zeros and prints -1 as its unsigned bit
    // pattern.
    EXPECT_EQ(StringUtils::printHex(text, 0), 1);
    EXPECT_STREQ(text, "0");
    StringUtils::printHex(text, -1);
    EXPECT_STREQ(text, "ffffffff");
    EXPECT_EQ(StringUtils::print(text, "abcdef", 3), 3);
    EXPECT_STREQ(text, "abc");

    // The caller deletes the new[] buffer, and true turns backslashes into slashes.
    char* copy = StringUtils::copy("a\\b\\c", true);
    EXPECT_STREQ(copy, "a/b/c");
    delete[] copy;
    EXPECT_EQ(StringUtils::copy(nullptr), nullptr);

    // Copies as many characters as fit and zero-fills up to and including index 10.
    char* grown = StringUtils::resize("abc", 3, 10);
    EXPECT_STREQ(grown, "abc");
    for (int i = 3; i <= 10; ++i)
        EXPECT_EQ(grown[i], 0);
    delete[] grown;
    char* shrunk = StringUtils::resize("abcdef", 6, 2);
    EXPECT_STREQ(shrunk, "ab");
    delete[] shrunk;
}

// get hands over a NUL-terminated new[] buffer and empties the StringBuffer. Even when empty it
// returns an allocated string that must be deleted. The counts cycle through 0..3, so zero-length
// adds happen while the buffer grows.
TEST(StringBuffer, GrowsAndHandsOver) {
    StringBuffer buffer;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        buffer.add("xyz", i % 4);
        expected.append("xyz", i % 4);
    }
    EXPECT_EQ(buffer.length(), int(expected.size()));
    int length = 0;
    char* text = buffer.get(length);
    EXPECT_EQ(std::string(text, length), expected);
    EXPECT_EQ(text[length], 0);
    delete[] text;
    EXPECT_EQ(buffer.length(), 0);
    char* empty = buffer.get(length);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(empty, "");
    delete[] empty;
}

}  // namespace
