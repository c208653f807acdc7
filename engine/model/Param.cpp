/*
 * Converts parameter values between their stored form and display text, and looks up definitions
 * by name in a table that ends with a null name. valueToString picks a format by style: Normalized
 * values are positions 0..1 that the style's curve maps onto min..max, and other types are printed
 * as they are. stringToValue reads text back through option names, note names, a custom formatter
 * or a plain number, and for Normalized it inverts the style curves into a clamped position.
 * Integer option names come from the '|'-separated options text, counted from min. Output goes
 * only into the caller's buffer.
 */
#include "engine/model/Param.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/StringUtils.h"

namespace tarvo {
namespace {

// The longest option name that valueToString copies; longer names are cut to this length.
constexpr int MaxOptionText = 31;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends " unit" when there is a unit.
int appendUnit(char* out, int n, char const* unit) {
    if (unit != nullptr && unit[0] != 0) {
        out[n++] = ' ';
        n += StringUtils::print(out + n, unit, 24);
    }
    return n;
}

int printWithUnit(char* out, double value, int decimals, char const* unit) {
    int n = StringUtils::printFloat(out, value, decimals);
    return appendUnit(out, n, unit);
}

int genericDecimals(int style) {
    switch (style) {
    case Param::StyleDecimals0: return 0;
    case Param::StyleDecimals1: return 1;
    case Param::StyleDecimals2: return 2;
    case Param::StyleDecimals4: return 4;
    // Any other style, StylePlain included, shows three decimals.
    default: return 3;
    }
}

double logMap(double min, double max, double v) {
    // Logarithms need both bounds above zero, so otherwise the map is linear. Example: min 20, max
    // 20000 and v 0.5 give the geometric mean, about 632.5.
    if (min <= 0.0 || max <= 0.0)
        return min + (max - min) * v;
    return std::exp(std::log(min) + (std::log(max) - std::log(min)) * v);
}

// Reads the number starting at the first digit: digits, an optional ',' or '.'
// fraction; a '-' directly before the first digit makes it negative.
double readDisplayNumber(char const* text, int firstDigit) {
    double value = 0.0;
    int i = firstDigit;
    while (isDigit(text[i]))
        value = value * 10.0 + (text[i++] - '0');
    // Both '.' and ',' start the fraction, so "1,5" and "1.5" both read as 1.5.
    if (text[i] == '.' || text[i] == ',') {
        ++i;
        double scale = 0.1;
        while (isDigit(text[i])) {
            value += (text[i++] - '0') * scale;
            scale *= 0.1;
        }
    }
    // Only the character just before the first digit gives the sign: "-12.5 dB" reads as -12.5,
    // while "- 12" stays positive.
    if (firstDigit > 0 && text[firstDigit - 1] == '-')
        value = -value;
    return value;
}

// A note name such as "C#3", "Db-1" or "C♯3" ending at the octave's first digit.
// Returns false when no note letter precedes the digit (a plain number).
bool readNoteName(char const* text, int firstDigit, double& note) {
    // Indexed by letter minus 'A', giving the semitone within the octave with C as 0.
    static constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int letter = -1;
    // The first note letter before the digits is taken, in either case.
    for (int i = 0; i < firstDigit; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'g')
            c = char(c - 'a' + 'A');
        if (c >= 'A' && c <= 'G') {
            letter = i;
            break;
        }
    }
    if (letter < 0)
        return false;
    char c = text[letter];
    if (c >= 'a')
        c = char(c - 'a' + 'A');
    int semitone = semitones[c - 'A'];
    bool negative = false;
    for (int i = letter + 1; i < firstDigit; ++i) {
        unsigned char const u = static_cast<unsigned char>(text[i]);
        // Each '#' or sharp sign after the letter adds a semitone, each 'b' subtracts one, and a
        // '-' makes the octave negative.
        if (text[i] == '#')
            semitone += 1;
        else if (text[i] == 'b')
            semitone -= 1;
        else if (u == 0xE2 && i + 2 < firstDigit && static_cast<unsigned char>(text[i + 1]) == 0x99 &&
                 static_cast<unsigned char>(text[i + 2]) == 0xAF) {
            semitone += 1;  // U+266F sharp sign
            // The sign spans three bytes in UTF-8. It counts only when all three lie before the
            // digit, and the loop skips its last two.
            i += 2;
        } else if (text[i] == '-')
            negative = true;
    }
    int octave = 0;
    // Digits stop accumulating at 100000, so a long digit run cannot overflow int.
    for (int i = firstDigit; isDigit(text[i]) && octave < 100000; ++i)
        octave = octave * 10 + (text[i] - '0');
    if (negative)
        octave = -octave;
    // Octave -2 starts at note 0, matching valueToString. Example: "C3" is 0 + 36 + 24 = 60, and
    // "Db-1" is 1 - 12 + 24 = 13.
    note = semitone + 12.0 * octave + 24.0;
    return true;
}

}  // namespace

int Param::find(Param const* table, char const* name, int length) {
    if (table == nullptr || name == nullptr)
        return -1;
    for (int i = 0; table[i].name != nullptr; ++i) {
        char const* candidate = table[i].name;
        int k = 0;
        // Comparison stops after `length` characters or at the end of name, whichever comes first,
        // and the candidate must end there too. So "Bypass=1" with length 6 matches "Bypass", but
        // "By" does not.
        while (k < length && name[k] != 0 && candidate[k] == name[k])
            ++k;
        bool const nameEnds = (k == length) || name[k] == 0;
        if (nameEnds && candidate[k] == 0)
            return i;
    }
    return -1;
}

int Param::countOf(Param const* table) {
    int n = 0;
    // A null table counts as empty.
    if (table != nullptr)
        while (table[n].name != nullptr)
            ++n;
    return n;
}

char const* Param::intToValueString(int value, int& length) const {
    length = 0;
    if (options == nullptr)
        return nullptr;
    // Options are numbered from min. Example: "Off|On" with min 0 gives "On" for 1, and a value
    // below min or past the last option gives null. Widening to long long keeps value - min from
    // overflowing.
    long long index = static_cast<long long>(value) - static_cast<long long>(min);
    if (index < 0)
        return nullptr;
    char const* p = options;
    for (; index > 0; --index) {
        p = std::strchr(p, '|');
        if (p == nullptr)
            return nullptr;
        ++p;
    }
    char const* end = std::strchr(p, '|');
    length = end ? int(end - p) : int(std::strlen(p));
    // An empty option, such as the middle of "A||B", counts as having no name.
    if (length == 0)
        return nullptr;
    return p;
}

bool Param::valueStringToInt(int& value, char const* text, int length) const {
    if (options == nullptr || text == nullptr || length < 0)
        return false;
    char const* p = options;
    for (int index = 0;; ++index) {
        char const* end = std::strchr(p, '|');
        int const n = end ? int(end - p) : int(std::strlen(p));
        // The lengths must match, so "Of" does not pick "Off".
        if (n == length && std::strncmp(p, text, n) == 0) {
            value = int(min) + index;
            return true;
        }
        if (end == nullptr)
            return false;
        p = end + 1;
    }
}

void Param::valueToString(char* out, double v) const {
    int n = 0;
    switch (style) {
    // Non-negative ranges scale v squared onto min..max. A negative min makes the curve signed:
    // for min -4 and max 9, x = 5v - 2, so v 0 gives -4, v 0.4 gives 0 and v 1 gives 9.
    case StyleSquared: {
        double value;
        if (min >= 0.0) {
            value = min + (max - min) * v * v;
        } else {
            double const x = (std::sqrt(std::max(0.0, max)) + std::sqrt(-min)) * v - std::sqrt(-min);
            value = x * std::fabs(x);
        }
        // Ranges with max up to 10 get three decimals, others two.
        n = printWithUnit(out, value, max <= 10.0 ? 3 : 2, unit);
        break;
    }
    case StyleCubeDb:
        // The dB of v cubed is 60 log10 v, offset by max, so max 0 and v 0.5 give about -18.1.
        // Below 0.005 the text is "-inf", and results within 0.05 of zero print as 0.0.
        if (v >= 0.005) {
            double db = 20.0 * std::log10(v * v * v) + max;
            if (std::fabs(db) < 0.05)
                db = 0.0;
            n = printWithUnit(out, db, 1, unit);
        } else {
            n = StringUtils::print(out, "-inf");
        }
        break;
    case StyleGainDb:
        // The stored value is a linear gain printed in dB; zero shows "-", and a negative gain
        // shows its magnitude followed by a marker.
        if (v == 0.0) {
            n = StringUtils::print(out, "-");
        } else {
            n = printWithUnit(out, 20.0 * std::log10(std::fabs(v)), 1, "dB");
            if (v < 0.0)
                n += StringUtils::print(out + n, " \xC3\x98");
        }
        break;
    case StyleOutput: {
        // The value is clamped before the int conversion so an out-of-range double cannot
        // overflow. 0 is the instrument, -2 shows "FX Bus 2" and 3 shows "3".
        int const output = int(std::clamp(v, -1e9, 1e9));
        if (output == 0)
            n = StringUtils::print(out, "Inst");
        else if (output < 0) {
            n = StringUtils::print(out, "FX Bus ");
            n += StringUtils::printInt(out + n, -output);
        } else
            n = StringUtils::printInt(out, output);
        break;
    }
    case StylePan: {
        // Adding 0.5 before trunc rounds non-negative steps to the nearest. Example: min -50, max
        // 50 and v 0.3 give 30 steps, pan -20, shown as "20 L".
        int const pan = int(min + std::trunc(std::clamp((max - min) * v + 0.5, -1e9, 1e9)));
        if (pan == 0)
            n = StringUtils::print(out, "0");
        else {
            n = StringUtils::printInt(out, pan < 0 ? -pan : pan);
            n += StringUtils::print(out + n, pan < 0 ? " L" : " R");
        }
        break;
    }
    case StyleNote: {
        static char const* const names[12] = {"C",  "C\xE2\x99\xAF", "D",  "D\xE2\x99\xAF", "E",  "F",
                                              "F\xE2\x99\xAF", "G", "G\xE2\x99\xAF", "A", "A\xE2\x99\xAF", "B"};
        int const note = int(std::clamp(v, -1e6, 1e6));
        // The double modulo keeps the pitch class in 0..11 for negative notes. Example: 61 has
        // pitch class 1 and octave 3, so it shows C with a sharp sign, then 3, then "(61)".
        int const pitchClass = ((note % 12) + 12) % 12;
        int const octave = (note - pitchClass) / 12 - 2;
        n = StringUtils::print(out, names[pitchClass]);
        n += StringUtils::printInt(out + n, octave);
        n += StringUtils::print(out + n, " (");
        n += StringUtils::printInt(out + n, note);
        n += StringUtils::print(out + n, ")");
        break;
    }
    case StyleLogTime: {
        // Positions up to 0.01 run linearly from 0 to min, and the rest go through logMap. A value
        // under 1 with a unit prints in thousandths with an 'm' before the unit, so 0.0005 with
        // unit "s" shows "0.5 ms".
        double const value = v <= 0.01 ? v * 100.0 * min : logMap(min, max, v);
        if (value < 1.0 && unit != nullptr) {
            n = StringUtils::printFloat(out, value * 1000.0, value < 0.1 ? 1 : 0);
            n += StringUtils::print(out + n, " m");
            n += StringUtils::print(out + n, unit, 24);
        } else {
            n = printWithUnit(out, value, 2, unit);
        }
        break;
    }
    case StyleLogFreq: {
        double value = logMap(min, max, v);
        // Values above 999.95 with a unit starting with 'H' print in thousands with a 'k', so a
        // value that would round to 1000.0 shows as 1.00 instead; 2000 shows as "2.00 kHz".
        bool const kilo = value > 999.95 && unit != nullptr && unit[0] == 'H';
        if (kilo)
            value /= 1000.0;
        n = StringUtils::printFloat(out, value, value < 100.0 ? 2 : 1);
        if (unit != nullptr) {
            out[n++] = ' ';
            if (kilo)
                out[n++] = 'k';
            n += StringUtils::print(out + n, unit, 24);
        }
        break;
    }
    case StyleRatio: {
        int left = 100, right = 100;
        double const spread = std::clamp(1.0 - 2.0 * v, -1.0, 1.0);
        // spread runs from 1 at v 0 to -1 at v 1, and from 0.5 up only the right side changes.
        // Example: max 200 and v 0.75 give spread -0.5 and "100:150".
        if (v >= 0.5)
            right = 100 - int(spread * (max - 100.0));
        else
            left = 100 - int(spread * (min + 100.0));
        n = StringUtils::printInt(out, left);
        out[n++] = ':';
        n += StringUtils::printInt(out + n, right);
        break;
    }
    case StyleStepped: {
        double const value = type == Normalized ? min + (max - min) * v : v;
        // Here flags hold the step count, read as signed and made positive; fewer steps print
        // fewer decimals, so 50 steps print two.
        int32_t const signedFlags = static_cast<int32_t>(flags);
        int64_t const steps = signedFlags < 0 ? -int64_t(signedFlags) : int64_t(signedFlags);
        int const decimals = steps <= 1 ? 0 : steps <= 10 ? 1 : steps <= 100 ? 2 : 3;
        n = printWithUnit(out, value, decimals, unit);
        break;
    }
    // With a formatter the text is left entirely to it; without one the style falls back to the
    // generic format.
    case StyleCustom:
        if (formatter != nullptr) {
            formatter->valueToString(out, v);
            return;
        }
        [[fallthrough]];
    default: {
        double value = v;
        if (type == Normalized)
            value = min + (max - min) * v;
        // An integer with a matching option prints the option name, cut to MaxOptionText
        // characters; otherwise it prints as a number without decimals.
        if (type == Integer) {
            int length = 0;
            char const* option = intToValueString(int(std::clamp(v, -2147483648.0, 2147483647.0)), length);
            if (option != nullptr) {
                n = StringUtils::print(out, option, std::min(length, MaxOptionText));
                return;
            }
        }
        n = printWithUnit(out, value, type == Integer ? 0 : genericDecimals(style), unit);
        break;
    }
    }
    out[n] = 0;
}

double Param::stringToValue(char const* text) const {
    if (text == nullptr)
        return def;
    // Option names are tried first, against the whole text capped at 999 characters.
    if (options != nullptr) {
        int value = 0;
        if (valueStringToInt(value, text, int(std::min<size_t>(std::strlen(text), 999))))
            return value;
    }
    int firstDigit = 0;
    while (text[firstDigit] != 0 && !isDigit(text[firstDigit]))
        ++firstDigit;
    // Text without a digit gives the default, except for StyleCubeDb, where it gives position 0 so
    // the "-inf" that valueToString writes reads back as the bottom.
    if (text[firstDigit] == 0)
        return style == StyleCubeDb ? 0.0 : def;

    double x;
    // Note names apply only to integer note parameters; text without a note letter falls through
    // to readDisplayNumber.
    if (type == Integer && style == StyleNote && readNoteName(text, firstDigit, x))
        return std::clamp(x, min, max);
    // The formatter is reached only for text that contains a digit.
    if (style == StyleCustom && formatter != nullptr)
        return formatter->stringToValue(text);
    x = readDisplayNumber(text, firstDigit);

    // Plain values are clamped between the bounds, whichever of the two is larger.
    if (type != Normalized)
        return std::clamp(x, std::min(min, max), std::max(min, max));

    // Pan text carries its side after the number, so an 'l' or 'L' anywhere turns "20 L" into -20,
    // which for min -50 and max 50 is position 0.3.
    if (style == StylePan && x >= 0.0 && (std::strchr(text, 'l') || std::strchr(text, 'L')))
        x = -x;
    if (style == StyleRatio)
        x = x >= 0.0 ? 100.0 - x : -100.0 - x;
    if (x >= max)
        return 1.0;
    // The dB styles have no lower bound: a value at or below min still goes through the curve
    // instead of snapping to 0.
    bool const upperOnly = style == StyleCubeDb || style == StyleGainDb;
    if (!upperOnly && x <= min)
        return 0.0;
    double const range = max - min;
    double position;
    switch (style) {
    case StyleSquared: position = range > 0.0 ? std::sqrt(std::max(0.0, (x - min) / range)) : 0.0; break;
    // These invert the display curves: 60 for the cubed gain and 20 for the plain one.
    case StyleCubeDb: position = std::pow(10.0, (x - max) / 60.0); break;
    case StyleGainDb: position = 0.5 + 0.5 * std::pow(10.0, (x - max) / 20.0); break;
    case StyleLogTime:
        // The first 1% of travel is linear up to min, and the rest is logarithmic from min to max.
        if (min > 0.0 && max > min && x > min)
            position = 0.01 + 0.99 * std::log(x / min) / std::log(max / min);
        else if (min > 0.0 && x > 0.0)
            position = x * 0.01 / min;
        else
            position = 0.0;
        break;
    case StyleLogFreq:
        // A non-positive min, an empty range or a value at or below min gives position 0.
        position = (min > 0.0 && max > min && x > min) ? std::log(x / min) / std::log(max / min) : 0.0;
        break;
    default: position = range != 0.0 ? (x - min) / range : 0.0; break;
    }
    return std::clamp(position, 0.0, 1.0);
}

}  // namespace tarvo
