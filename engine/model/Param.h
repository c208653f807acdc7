#pragma once
// Static parameter definitions and the value descriptors modules expose.
// Definitions are constant tables, one per module class, ending with a record
// whose name is null. Everything here is safe to call from any thread: it only
// reads the static table and writes into caller-supplied buffers.

#include <cstdint>

namespace tarvo {

class Module;

// Converts values of display style StyleCustom. No built-in module uses it.
class IParamFormatter {
public:
    virtual ~IParamFormatter() = default;
    virtual void valueToString(char* out, double value) const = 0;
    virtual double stringToValue(char const* text) const = 0;
};

struct Param {
    enum Type : int32_t {
        Normalized = 0,  // stored as a position 0..1, the style maps it onto min..max
        Real = 1,        // a plain value between min and max
        Integer = 2,     // plain 32-bit integer, option names when options are given
        String = 3,      // owned heap text (may be null)
        Modules = 4,     // child modules; count 0 is a growable list
    };

    enum Style : int32_t {
        StylePlain = 0,
        StyleSwitch = 1,
        StyleFixed = 2,      // read-only
        StyleInternal = 3,
        StyleStatus = 4,     // read-only
        StyleSquared = 5,
        StyleCubeDb = 6,
        StyleGainDb = 7,
        StyleOutput = 8,
        StylePan = 9,
        StyleNote = 10,
        StyleLogTime = 11,
        StyleLogFreq = 12,
        StyleRatio = 13,
        StyleStepped = 14,
        StyleMidiData = 15,
        StyleModSourceMenu = 16,
        StyleVoiceGroupMenu = 17,
        StyleCurve = 18,
        StyleWaveList = 19,
        StyleFileName = 20,
        StyleDecimals0 = 21,
        StyleDecimals1 = 22,
        StyleDecimals2 = 23,
        StyleMix = 24,
        StyleDecimals4 = 25,
        StyleCustom = 26,
        StyleReadOnly = 27,
    };

    // Flag thresholds: a change at or above these is structural.
    static constexpr uint32_t FlagLocked = 0x20000000u;      // take the render lock
    static constexpr uint32_t FlagReinit = 0x40000000u;      // ... and re-run audio init
    static constexpr uint32_t FlagKeyVelRange = 0x10000000u;
    static constexpr uint32_t FlagSamplePosition = 0x08000000u;

    char const* name;
    char const* unit;
    double min;
    double def;
    double max;
    uint32_t flags;
    int32_t count;          // 1 scalar, N fixed array, 0 growable list
    Type type;
    int32_t style;
    char const* options;    // "A|B|C" for integers, default text for strings
    IParamFormatter const* formatter;

    // Index of the definition whose name equals the first `length` characters of
    // `name` (pass 999 to compare the whole text), or -1.
    static int find(Param const* table, char const* name, int length);
    static int countOf(Param const* table);

    // Display text of one stored value (a position for Normalized). `out` needs
    // room for 64 bytes.
    void valueToString(char* out, double value) const;
    // Display text back to a stored value: a position for Normalized, a clamped
    // plain value otherwise.
    double stringToValue(char const* text) const;
    // Option name of an integer value (pointer into the options, length in
    // `length`), or null when there is none or it is empty.
    char const* intToValueString(int value, int& length) const;
    // Option named by the first `length` characters of `text`; stores min + index.
    bool valueStringToInt(int& value, char const* text, int length) const;

    bool isReadOnly() const { return style == StyleFixed || style == StyleStatus || style == StyleReadOnly; }
    bool isAssignable() const { return style != StyleFixed && style != StyleInternal && style != StyleStatus; }
    bool isList() const { return type == Modules && count == 0; }
    bool isNumeric() const { return type == Normalized || type == Real || type == Integer; }
    bool needsLock() const { return flags >= FlagLocked; }
    bool needsReinit() const { return flags >= FlagReinit; }
};

// A value descriptor (data + element count) or, as the argument of
// Module::setParameter, one new element (data) and its element index (count).
struct ParamValue {
    void* data = nullptr;
    int32_t count = 0;
};

}  // namespace tarvo
