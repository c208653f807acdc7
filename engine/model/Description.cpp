/*
 * Reads and writes module trees as JSON-style text. JSON::parse reads one token per call and skips
 * whitespace, commas and colons, so separators are never checked. Reader walks each object: the
 * first pair names the module type, created through ModuleFactory, and each later key is looked up
 * as a parameter and stored by type, recursing into nested modules up to MaxDescriptionDepth.
 * serializeRecursive writes every parameter in definition order with CRLF line ends. Zone modules
 * go on one line, and numbers and texts are written in forms the reader takes back.
 */
#include "engine/model/Description.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/model/Module.h"
#include "engine/model/ModuleFactory.h"
#include "engine/model/StringUtils.h"
#include "engine/model/TextSink.h"

namespace tarvo {
namespace {

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool matchWord(char const* p, char const* word) {
    size_t const n = std::strlen(word);
    // The next character must not continue the word, so "nullx" is not read as null.
    return std::strncmp(p, word, n) == 0 && !isWordChar(p[n]);
}

std::string unescaped(JSON const& token) {
    // Unescaping never lengthens text, so length + 1 bytes is enough. The resize drops the unused
    // tail.
    std::string text(size_t(token.length) + 1, '\0');
    token.unescape(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

void say(std::string const& text) { debugText(text.c_str()); }

}  // namespace

// ------------------------------------------------------------------ tokenizer

JSON::Token JSON::parse(char const** cursor) {
    char const* p = *cursor;
    // Bytes 1..32, commas and colons are all skipped alike, so {"a" 1} and {"a": 1} read the same.
    while ((*p >= 1 && *p <= 32) || *p == ',' || *p == ':')
        ++p;
    *cursor = p;
    text = nullptr;
    length = 0;
    numberOverflow = false;
    // Anything not recognised below returns End with the cursor left at it.
    token = End;
    switch (*p) {
    case 0: return token;
    case '{': *cursor = p + 1; return token = ObjectStart;
    case '}': *cursor = p + 1; return token = ObjectEnd;
    case '[': *cursor = p + 1; return token = ArrayStart;
    case ']': *cursor = p + 1; return token = ArrayEnd;
    case '"':
    case '\'': {
        char const quote = *p;
        char const* s = p + 1;
        char const* q = s;
        while (*q != quote) {
            if (*q == 0)
                return token = End;  // not closed before the end of the text
            // Escapes are stepped over, so an escaped quote does not close the string.
            if (*q == '\\') {
                if (q[1] == 0)
                    return token = End;  // a backslash with nothing after it
                if (q[1] == 'u' && !(isHex(q[2]) && isHex(q[3]) && isHex(q[4]) && isHex(q[5])))
                    return token = End;  // "\u" needs four hex digits
                q += q[1] == 'u' ? 6 : 2;
                continue;
            }
            ++q;
        }
        text = s;
        length = int(q - s);
        *cursor = q + 1;
        return token = String;
    }
    case 't':
        if (!matchWord(p, "true"))
            return token;
        *cursor = p + 4;
        return token = True;
    case 'f':
        if (!matchWord(p, "false"))
            return token;
        *cursor = p + 5;
        return token = False;
    case 'n':
        if (!matchWord(p, "null"))
            return token;
        *cursor = p + 4;
        return token = Null;
    default: break;
    }
    if (*p == '-' || (*p >= '0' && *p <= '9')) {
        int const used = StringUtils::readNumber(number, p);
        // readNumber returns how many characters it used; 0 means no number here.
        if (used == 0)
            return token;
        // Values that are not finite are flagged and rejected later for real parameters.
        numberOverflow = !std::isfinite(number);
        *cursor = p + used;
        return token = Number;
    }
    return token;
}

void JSON::unescape(char* out) const {
    int n = 0;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        // A backslash at the very end is copied as it is. For example, a\nb becomes a, a line
        // feed, then b.
        if (c != '\\' || i + 1 >= length) {
            out[n++] = c;
            continue;
        }
        c = text[++i];
        switch (c) {
        case 'b': out[n++] = '\b'; break;
        case 'f': out[n++] = '\f'; break;
        case 'n': out[n++] = '\n'; break;
        case 'r': out[n++] = '\r'; break;
        case 't': out[n++] = '\t'; break;
        case 'u': i += 4; break;  // the escape and its four digits are dropped
        default: out[n++] = c; break;  // '"', '/', '\\', and anything else: the character itself
        }
    }
    out[n] = 0;
}

// --------------------------------------------------------------------- reader

namespace {

class Reader {
public:
    explicit Reader(char const* cursor) : cursor_(cursor) {}

    char const* cursor() const { return cursor_; }

    // Reads one module after its "{". Null on failure (messages printed).
    Module* readModule(Module* parent, int depth);

private:
    enum class Result { Ok, Failed };

    Result readValue(Module* module, int index, int element, bool ignore, int depth);
    Result store(Module* module, int index, int element, int depth);
    // Skips the value whose first token is in json_: a whole object or array.
    bool skipValue();

    char const* cursor_;
    JSON json_;
};

bool Reader::skipValue() {
    // Starts from the token already in json_. A scalar leaves nesting at 0 and returns true at
    // once.
    int nesting = 0;
    for (;;) {
        switch (json_.token) {
        case JSON::End: return false;
        case JSON::ObjectStart:
        case JSON::ArrayStart: ++nesting; break;
        case JSON::ObjectEnd:
        case JSON::ArrayEnd:
            // A close with nothing open, or End, means the text is broken.
            if (--nesting < 0)
                return false;
            break;
        default: break;
        }
        if (nesting == 0)
            return true;
        json_.parse(&cursor_);
    }
}

Module* Reader::readModule(Module* parent, int depth) {
    Module* module = nullptr;
    // The object must begin with "Module" and then the type name as a string. Anything else fails.
    if (json_.parse(&cursor_) == JSON::String && unescaped(json_) == "Module" &&
        json_.parse(&cursor_) == JSON::String)
        module = ModuleFactory::create(unescaped(json_).c_str(), parent, -1);
    if (module == nullptr) {
        say("could not create module");
        return nullptr;
    }
    for (;;) {
        JSON::Token const token = json_.parse(&cursor_);
        if (token == JSON::ObjectEnd)
            return module;
        if (token != JSON::String)
            break;
        std::string const name = unescaped(json_);
        int index = Param::find(module->getParameterList(), name.c_str(), 999);
        if (index < 0)
            index = Param::find(module->getParameterList(), name.c_str(), 999);
        // An unknown parameter is reported and its value skipped, so the rest of the module still
        // loads.
        if (index < 0) {
            say(name + " parameter not found in " + module->getTypeName() + " module!");
            json_.parse(&cursor_);
            // Stops when the value is missing (a close comes next) or cannot be skipped.
            if (json_.token == JSON::ObjectEnd || json_.token == JSON::ArrayEnd || !skipValue())
                break;
            continue;
        }
        if (readValue(module, index, 0, false, depth) == Result::Failed)
            break;
    }
    // Every break lands here. The partly built module is destroyed and null returned.
    say(" missing }");
    Module::destruct(module);
    return nullptr;
}

Reader::Result Reader::readValue(Module* module, int index, int, bool, int depth) {
    Param const& def = module->getParameterList()[index];
    bool const readOnly = def.isReadOnly();
    JSON::Token const token = json_.parse(&cursor_);
    if (token == JSON::ArrayStart) {
        for (int element = 0;; ++element) {
            JSON::Token const item = json_.parse(&cursor_);
            if (item == JSON::ArrayEnd)
                return Result::Ok;
            if (item == JSON::End)
                return Result::Failed;
            // Array items are skipped when the parameter is read-only or the item lies past a
            // fixed element count.
            bool const ignored = readOnly || (def.count > 0 && element >= def.count);
            if (ignored) {
                if (!skipValue())
                    return Result::Failed;
                continue;
            }
            if (store(module, index, element, depth) == Result::Failed)
                return Result::Failed;
        }
    }
    // A missing value stores nothing. The module loop then sees the close or the end.
    if (token == JSON::ArrayEnd || token == JSON::End)
        return Result::Ok;  // nothing to store; the module loop decides what follows
    if (readOnly)
        return skipValue() ? Result::Ok : Result::Failed;
    return store(module, index, 0, depth);
}

Reader::Result Reader::store(Module* module, int index, int element, int depth) {
    Param const& def = module->getParameterList()[index];
    switch (json_.token) {
    case JSON::Number: {
        if (def.type == Param::Normalized || def.type == Param::Real) {
            if (json_.numberOverflow) {
                say("number out of range");
                return Result::Failed;
            }
            double number = json_.number;
            ParamValue value{&number, element};
            module->setParameter(index, value);
            return Result::Ok;
        }
        if (def.type == Param::Integer) {
            double const truncated = std::trunc(json_.number);
            // The value is truncated first. For example, -2.7 gives -2, and 3e9 fails as out of
            // range.
            if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
                say("integer out of range");
                return Result::Failed;
            }
            int32_t integer = int32_t(truncated);
            ParamValue value{&integer, element};
            module->setParameter(index, value);
            return Result::Ok;
        }
        say("not a numeric param");
        return Result::Failed;
    }
    case JSON::String: {
        std::string const text = unescaped(json_);
        if (def.type == Param::String) {
            char const* pointer = text.c_str();
            ParamValue value{&pointer, element};
            module->setParameter(index, value);
            return Result::Ok;
        }
        if (def.type == Param::Integer) {
            int32_t integer = 0;
            // An integer may be given by its option name. An unknown name is reported and the
            // definition's default used.
            if (!def.valueStringToInt(integer, text.c_str(), int(text.size()))) {
                say(" no value matches string: " + text);
                integer = int32_t(def.def);
            }
            ParamValue value{&integer, element};
            module->setParameter(index, value);
            return Result::Ok;
        }
        say("not a string param");
        return Result::Failed;
    }
    case JSON::ObjectStart: {
        if (def.type != Param::Modules) {
            say("not a module param");
            return Result::Failed;
        }
        // The top module is read at depth 1 and each nested module one deeper, so nesting stops at
        // MaxDescriptionDepth.
        if (depth >= MaxDescriptionDepth) {
            say("modules nested too deeply");
            return Result::Failed;
        }
        Module* child = readModule(module, depth + 1);
        if (child == nullptr)
            return Result::Failed;
        // The child is fully read before this check. A rejected child is destroyed.
        if (!module->acceptsChild(index, *child)) {
            say(std::string(child->getTypeName()) + " does not belong in " + def.name);
            Module::destruct(child);
            return Result::Failed;
        }
        ParamValue value{child, element};
        module->setParameter(index, value);
        return Result::Ok;
    }
    case JSON::Null: {
        if (def.type == Param::String) {
            char const* pointer = nullptr;
            ParamValue value{&pointer, element};
            module->setParameter(index, value);
            return Result::Ok;
        }
        if (def.type == Param::Modules) {
            // An empty slot: a list keeps what it has; a child parameter is cleared.
            if (!def.isList()) {
                ParamValue value{nullptr, element};
                module->setParameter(index, value);
            }
            return Result::Ok;
        }
        say("not a nullable param");
        return Result::Failed;
    }
    default:
        say("expected a parameter value");
        return Result::Failed;
    }
}

}  // namespace

Module* deserialize(char const* text, Module* parent) {
    if (text == nullptr)
        return nullptr;
    char const* start = text;
    // A leading UTF-8 byte-order mark is skipped.
    if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        start += 3;
    char const* cursor = start;
    JSON first;
    // The text must begin with an object.
    if (first.parse(&cursor) != JSON::ObjectStart)
        return nullptr;
    Reader reader(cursor);
    if (Module* module = reader.readModule(parent, 1))
        return module;

    char const* stop = reader.cursor();
    int line = 1;
    // Lines are counted from the start of the text to where reading stopped. The message shows up
    // to 50 characters before that point.
    for (char const* p = text; p < stop; ++p)
        line += *p == '\n';
    char const* from = stop - start > 50 ? stop - 50 : start;
    std::string message = " deserialize failed at line " + std::to_string(line) + ": ";
    message.append(from, stop);
    errorText(message.c_str());
    return nullptr;
}

// --------------------------------------------------------------------- writer

namespace {

void addSpaces(StringBuffer& out, int count) {
    for (int i = 0; i < count; ++i)
        out.addChar(' ');
}

// Below this magnitude ten fixed decimals read back to the same text; above it
// the shortest text that reads back to the same double keeps the writer stable.
constexpr double FixedDecimalsLimit = 1.0e5;

void addNumber(StringBuffer& out, double value) {
    // NaN and infinity are written as 0.
    if (!std::isfinite(value))
        value = 0.0;
    // Large magnitudes use the shortest fixed form that reads back to the same double. ".0" is
    // added when there is no point, for example 250000 becomes 250000.0.
    if (std::fabs(value) >= FixedDecimalsLimit) {
        char text[400];
        auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
        out.add(text, int(result.ptr - text));
        if (std::find(text, result.ptr, '.') == result.ptr)
            out.add(".0");
        return;
    }
    char text[64];
    int n = StringUtils::printFloat(text, value, 10);
    // Trailing zeros are trimmed but one digit is kept after the point; for example, 0.5000000000
    // becomes 0.5 and 2.0000000000 becomes 2.0.
    while (n > 2 && text[n - 1] == '0' && text[n - 2] != '.')
        --n;
    out.add(text, n);
}

void addQuoted(StringBuffer& out, char const* text) {
    out.addChar('"');
    for (char const* p = text; *p != 0; ++p) {
        char const c = *p;
        if (c == '\t') {
            out.add("\\t");
        } else if (c == '\n' || c == '\r') {
            // A line end: a line feed, or a run of carriage returns with an optional line feed.
            while (*p == '\r')
                ++p;
            if (*p != '\n')
                --p;
            out.add("\\n");
        } else if (c == '"') {
            out.add("\\\"");
        } else if (c == '\\') {
            out.add("\\\\");
        } else if (static_cast<unsigned char>(c) >= 32) {
            out.addChar(c);
        }
    }
    out.addChar('"');
}

void serializeRecursive(StringBuffer& out, Module* module, bool all, int indent);

void serializeValue(StringBuffer& out, Param const* def, ParamValue const* value, int element, bool all,
                    int indent) {
    switch (def->type) {
    case Param::Integer: {
        int32_t const v = static_cast<int32_t const*>(value->data)[element];
        int length = 0;
        // Integers with an option name are written as quoted names, which store reads back through
        // valueStringToInt.
        if (char const* option = def->intToValueString(v, length)) {
            out.addChar('"');
            out.add(option, length);
            out.addChar('"');
        } else {
            char text[16];
            out.add(text, StringUtils::printInt(text, v));
        }
        break;
    }
    case Param::Normalized:
    case Param::Real: addNumber(out, static_cast<double const*>(value->data)[element]); break;
    case Param::String: {
        char const* text = static_cast<char* const*>(value->data)[element];
        if (text == nullptr)
            out.add("null");
        else
            addQuoted(out, text);
        break;
    }
    case Param::Modules:
        serializeRecursive(out, static_cast<Module* const*>(value->data)[element], all, indent);
        break;
    }
}

void serializeRecursive(StringBuffer& out, Module* module, bool all, int indent) {
    if (module == nullptr) {
        out.add("null");
        return;
    }
    // Zone modules are written on one line; others put each parameter on its own indented line.
    bool const oneLine = module->isType("Zone");
    Param const* params = module->getParameterList();
    ParamValue const* values = module->getParameterValues();
    out.addChar('{');
    for (int i = 0; i < module->getParameterCount(); ++i) {
        Param const& def = params[i];
        ParamValue const& value = values[i];
        if (i > 0)
            out.addChar(',');
        if (oneLine) {
            out.addChar(' ');
        } else {
            out.add("\r\n");
            addSpaces(out, indent);
        }
        out.addChar('"');
        out.add(def.name);
        out.add("\": ");
        // A single value is written bare, or as null when absent. Module lists get one child per
        // line. Fixed arrays go inline as [ a, b ].
        if (def.count == 1) {
            if (value.data == nullptr)
                out.add("null");
            else
                serializeValue(out, &def, &value, 0, all, indent + 2);
        } else if (def.isList()) {
            out.addChar('[');
            for (int e = 0; e < value.count; ++e) {
                if (e > 0)
                    out.addChar(',');
                out.add("\r\n");
                addSpaces(out, indent + 2);
                serializeRecursive(out, static_cast<Module* const*>(value.data)[e], all, indent + 4);
            }
            out.add("\r\n");
            addSpaces(out, indent);
            out.addChar(']');
        } else {
            out.add("[ ");
            for (int e = 0; value.data != nullptr && e < value.count; ++e) {
                if (e > 0)
                    out.add(", ");
                serializeValue(out, &def, &value, e, all, indent + 2);
            }
            out.add(" ]");
        }
    }
    if (oneLine) {
        out.addChar(' ');
    } else {
        out.add("\r\n");
        // The closing brace sits two spaces left of the parameters. The top call passes 2, so it
        // lands in column 0.
        addSpaces(out, indent - 2);
    }
    out.addChar('}');
}

}  // namespace

char* serialize(Module* module, int& length, bool all) {
    // A null module gives null text and length 0.
    length = 0;
    if (module == nullptr)
        return nullptr;
    StringBuffer out;
    serializeRecursive(out, module, all, 2);
    out.add("\r\n");
    return out.get(length);
}

}  // namespace tarvo
