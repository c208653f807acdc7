/*
 * Turns juce::var trees into JSON text whose bytes depend only on the values, and reads outside
 * JSON back in behind size, nesting and encoding checks. Writing runs write → writeValue, which
 * recurses through writeObject and writeArray, with each level indented one step deeper than its
 * parent. Reading runs from bytes or a file through textFromBytes (which also checks UTF-8) into
 * parse. parse calls checkBounds before JUCE's parser ever sees the text. Every reader reports
 * failure as empty text or a void var, with the reason in `error`.
 */
#include "plugin/base/StableJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tesk {
namespace {

void indent(juce::String& out, int level)
{
    out << juce::String::repeatedString("  ", level);
}

// Declared ahead because writeObject and writeArray call it and it calls them back.
void writeValue(juce::String& out, const juce::var& value, int level);

// Members come out in the DynamicObject's own property order; nothing is sorted. An empty object
// stays on one line as "{}", so {"a": {}} writes the inner value without any line breaks.
void writeObject(juce::String& out, juce::DynamicObject& object, int level)
{
    const auto& members = object.getProperties();
    if (members.isEmpty()) {
        out << "{}";
        return;
    }
    out << "{\n";
    for (int i = 0; i < members.size(); ++i) {
        indent(out, level + 1);
        // Names go through JSON::toString, so quotes, backslashes and control characters in a name
        // come out escaped, just as string values do.
        out << juce::JSON::toString(members.getName(i).toString()) << ": ";
        writeValue(out, members.getValueAt(i), level + 1);
        // Every member but the last gets a comma; with three members, indices 0 and 1 end in ",\n"
        // and index 2 ends in "\n".
        out << (i + 1 < members.size() ? ",\n" : "\n");
    }
    indent(out, level);
    out << "}";
}

void writeArray(juce::String& out, const juce::Array<juce::var>& elements, int level)
{
    if (elements.isEmpty()) {
        out << "[]";
        return;
    }
    out << "[\n";
    for (int i = 0; i < elements.size(); ++i) {
        indent(out, level + 1);
        writeValue(out, elements.getReference(i), level + 1);
        out << (i + 1 < elements.size() ? ",\n" : "\n");
    }
    indent(out, level);
    out << "]";
}

void writeValue(juce::String& out, const juce::var& value, int level)
{
    // Integers are printed through int64 with no decimal point, while doubles go through
    // numberText. Arrays are tested before objects. Any other kind of var, such as void, undefined
    // or binary data, becomes null.
    if (value.isBool())
        out << (static_cast<bool>(value) ? "true" : "false");
    else if (value.isInt() || value.isInt64())
        out << juce::String(static_cast<juce::int64>(value));
    else if (value.isDouble())
        out << StableJson::numberText(static_cast<double>(value));
    else if (value.isString())
        out << juce::JSON::toString(value);
    else if (const auto* elements = value.getArray())
        writeArray(out, *elements, level);
    else if (auto* object = value.getDynamicObject())
        writeObject(out, *object, level);
    else
        out << "null";
}

}  // namespace

// std::to_chars without a precision gives the shortest text that reads back to the same value. For
// example, 0.1f widened to a double equals its float, so the float form gives "0.1" rather than
// seventeen digits. A double such as 0.1, which no float equals, takes the double form and also
// gives "0.1".
juce::String StableJson::numberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    std::array<char, 64> buffer{};
    std::to_chars_result written{};
    const auto asFloat = static_cast<float>(value);
    if (std::isfinite(asFloat) && static_cast<double>(asFloat) == value)
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), asFloat);
    else
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // The length comes from written.ptr because to_chars does not add a terminator; 64 bytes is
    // more than the shortest text of any double needs.
    return juce::String(buffer.data(), static_cast<size_t>(written.ptr - buffer.data()));
}

juce::String StableJson::write(const juce::var& value)
{
    juce::String out;
    writeValue(out, value, 0);
    return out;
}

juce::String StableJson::checkBounds(const juce::String& text)
{
    // The size is checked first, so an oversized text is refused without being scanned.
    if (static_cast<int64_t>(text.getNumBytesAsUTF8()) > MAX_BYTES)
        return "the text is larger than " + juce::String(MAX_BYTES) + " bytes";
    // Brackets inside strings do not nest; everything else is left to the parser.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Only brackets outside strings count. In ["]"], the quoted ] leaves the depth at 1, and an
    // escaped quote such as \" does not end the string.
    for (auto character = text.getCharPointer(); !character.isEmpty(); ++character) {
        const auto code = *character;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (code == '\\')
                escaped = true;
            else if (code == '"')
                inString = false;
        } else if (code == '"') {
            inString = true;
        } else if (code == '[' || code == '{') {
            // The 65th opener still waiting for its closer is refused; 64 nested levels pass.
            if (++depth > MAX_DEPTH)
                return "nested deeper than " + juce::String(MAX_DEPTH) + " levels";
        } else if (code == ']' || code == '}') {
            // The depth stops at zero, so a run of stray closers such as "]]]]" cannot bank credit
            // that would let 68 later openers pass as 64.
            depth = std::max(0, depth - 1);
        }
    }
    return {};
}

bool StableJson::isWellFormedUtf8(const unsigned char* data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        // ASCII bytes stand alone.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
        // C0 and C1 could only start overlong two-byte forms. Bytes 80 to BF are continuations and
        // cannot start a character, and F5 or above would go past U+10FFFF, so all of these fall
        // to the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;  // overlong
            else if (lead == 0xED)
                high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;  // overlong
            else if (lead == 0xF4)
                high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        // The lead needs `extra` more bytes after it. With size 3, i 1 and lead E2 (extra 2), 3 −
        // 1 = 2 ≤ 2, so the cut-off sequence is refused before it is read.
        if (size - i <= static_cast<size_t>(extra))
            return false;
        if (data[i + 1] < low || data[i + 1] > high)
            return false;
        // The later continuation bytes only need the 10xxxxxx shape. For E2 82 AC, the byte 82
        // lies within 80 to BF and AC & C0 is 80, so i moves on by 3.
        for (int k = 2; k <= extra; ++k)
            if ((data[i + static_cast<size_t>(k)] & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

juce::String StableJson::textFromBytes(const void* data, size_t size, juce::String& error)
{
    auto bytes = static_cast<const unsigned char*>(data);
    // The limit is applied to the raw size, byte order mark included.
    if (size > static_cast<size_t>(MAX_BYTES)) {
        error = "the text is larger than " + juce::String(MAX_BYTES) + " bytes";
        return {};
    }
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    // Empty input (or input that is only a byte order mark) gives empty text with a cleared error;
    // it is not a failure.
    if (bytes == nullptr || size == 0) {
        error.clear();
        return {};
    }
    if (!isWellFormedUtf8(bytes, size)) {
        error = "the text is not UTF-8";
        return {};
    }
    error.clear();
    // The cast to int cannot overflow, because size is at most MAX_BYTES (4 MiB).
    return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
}

juce::String StableJson::textFromFile(const juce::File& file, juce::String& error)
{
    // The size on disk is checked before loading, so an oversized file is never read into memory.
    // textFromBytes checks the bytes actually read once more.
    if (error = checkFileSize(file); error.isNotEmpty())
        return {};
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes)) {
        error = "the file cannot be read";
        return {};
    }
    return textFromBytes(bytes.getData(), bytes.getSize(), error);
}

juce::String StableJson::checkFileSize(const juce::File& file)
{
    if (file.getSize() > MAX_BYTES)
        return "the file is larger than " + juce::String(MAX_BYTES) + " bytes";
    return {};
}

juce::var StableJson::parse(const juce::String& text, juce::String& error)
{
    // On failure the result is a void var; on success the error is cleared, so a caller can reuse
    // one error string across calls.
    if (error = checkBounds(text); error.isNotEmpty())
        return {};
    juce::var result;
    const auto parsed = juce::JSON::parse(text, result);
    if (parsed.failed()) {
        error = parsed.getErrorMessage();
        return {};
    }
    error.clear();
    return result;
}

}  // namespace tesk
