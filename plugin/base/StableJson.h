#pragma once
// JSON text for the state document and preset files, written so that the same
// values always give the same bytes: objects keep their member order, numbers
// use the shortest text that reads back to the same value (floats as floats),
// two blanks of indentation per level, one member per line.
//
// Reading goes through JUCE's parser; a value written here and parsed again
// compares equal, so save -> restore -> save is byte-identical.

#include <juce_core/juce_core.h>

namespace tesk {

struct StableJson {
    // Multi-line text of a value made of objects, arrays, texts, numbers and
    // booleans. Numbers that are not finite are written as null.
    static juce::String write(const juce::var& value);

    // The number text used for a double: a double that is exactly a float is
    // written as that float's shortest form ("0.1", not "0.100000001490116").
    static juce::String numberText(double value);

    // Outside JSON (host state, preset files, the favourites and program
    // change lists) is refused past these bounds before the parser sees it:
    // JUCE's parser recurses once per nesting level, so a deep enough text
    // would overflow the stack of whatever host loaded us.
    static constexpr int MAX_DEPTH = 64;
    static constexpr int64_t MAX_BYTES = 4 * 1024 * 1024;

    // Parses text; on failure the result is undefined and error holds the
    // parser's message (or names the bound the text exceeds).
    static juce::var parse(const juce::String& text, juce::String& error);

    // Outside bytes as text: well-formed UTF-8 (a leading byte order mark is
    // dropped) within MAX_BYTES, else empty with `error` saying why. JUCE's
    // strings assume valid UTF-8: a multi-byte sequence cut off at the end
    // makes them read past the text.
    static juce::String textFromBytes(const void* data, size_t size, juce::String& error);
    // The same for a whole file (bounded by checkFileSize before reading).
    static juce::String textFromFile(const juce::File& file, juce::String& error);
    // True when the bytes are well-formed UTF-8: no stray or missing
    // continuation bytes, no overlong forms, surrogates or values past U+10FFFF.
    static bool isWellFormedUtf8(const unsigned char* data, size_t size);

    // Empty text when the text stays within MAX_DEPTH and MAX_BYTES, else why not.
    static juce::String checkBounds(const juce::String& text);
    // The same for a file, before it is read: its size only.
    static juce::String checkFileSize(const juce::File& file);
};

}  // namespace tesk
