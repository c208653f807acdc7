// Built-ins that declare and change script controls, and the program-global
// keys. Declarations, menu items and meter history sizes allocate, so they
// only take effect while "on init" runs (message thread).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/model/StringUtils.h"
#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"
#include "engine/script/Script.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// Reports whether the script's "on init" is running; a missing names() interface counts as not
// running.
bool initRunning(BuiltinArgs const& a) {
    return a.names() != nullptr && a.names()->inInit();
}

// The control an argument names: a control variable, or a control index of
// the running script.
UIControl* controlArg(BuiltinArgs const& a, int k) {
    // A variable bound to a control takes priority; only otherwise is the same argument read as an
    // integer index into the running script's control list.
    Variable* variable = a.variable(k);
    if (variable != nullptr && variable->control != nullptr)
        return variable->control;
    Script* owner = a.vm()->owner();
    int32_t const index = a.integer(k);
    // Negative or too-large indexes, or a VM with no owning script, yield nullptr, which every
    // caller treats as "nothing to change".
    if (owner == nullptr || index < 0 || index >= int(owner->getUIControls().size()))
        return nullptr;
    return owner->getUIControls()[size_t(index)];
}

// Codes 1 to 6 pick a fixed unit from the table, and any other code uses the caller's text
// instead. With code 0 and null text, the unit is left as it was.
void setUnits(UIControl& control, int code, char const* text) {
    static constexpr char const* Units[] = {"", "dB", "Hz", "%", "ms", "oct", "semi"};
    char const* unit = code >= 1 && code <= 6 ? Units[code] : text;
    if (unit != nullptr)
        StringUtils::print(control.unit, unit, SCRIPT_STRING_BYTES - 1);
}

// Sets the starting value to the minimum when the whole range excludes zero, and to zero
// otherwise. For example, 20..100 gives 20, -50..-5 gives -50, and -10..10 gives 0.
void startValue(UIControl& control) {
    int32_t const value = control.minimum > 0 || control.maximum < 0 ? control.minimum : 0;
    control.defaultValue = value;
    // Every element of an integer variable is filled, and at least one for a scalar. String
    // variables keep their contents.
    if (Variable* variable = control.variable; variable != nullptr && !variable->isString())
        std::fill_n(variable->ints, std::max(variable->count, 1), value);
    control.normalized = control.normalizedFor(value);
}

// One declaration: value type, widget, and up to four range arguments in the
// order the built-in takes them.
enum RangeArgs { None, MinMaxRatio, MinMax, Decibels, ExpRange, SquaredRange, Size, GroupIndex };

// Shared body of every ui declaration built-in. It does nothing unless argument 0 is a control
// variable and "on init" is running, so controls are only reshaped while allocation is allowed.
void declare(VM* vm, int& top, int arguments, UIControl::ValueType type, UIControl::Widget widget, RangeArgs range) {
    BuiltinArgs a(vm, top, arguments);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control == nullptr || !initRunning(a)) {
        a.none();
        return;
    }
    control->valueType = type;
    control->widget = widget;
    // Each RangeArgs case reads its arguments from position 1 in the built-in's order. Ranges not
    // set here keep their earlier values; for example, ExpRange leaves the minimum untouched.
    switch (range) {
    case MinMaxRatio:
        control->minimum = a.integer(1);
        control->maximum = a.integer(2);
        control->ratio = a.integer(3);
        break;
    case MinMax:
        control->minimum = a.integer(1);
        control->maximum = a.integer(2);
        break;
    case Decibels:
        control->minimum = 0;
        control->maximum = a.integer(1);
        control->ratio = a.integer(2);
        setUnits(*control, 1, nullptr);
        break;
    case ExpRange:
        control->maximum = a.integer(1);
        // Display bounds are stored as absolute values, so -100 and 100 give the same bound.
        control->displayMinimum = std::abs(a.integer(2));
        control->displayMaximum = std::abs(a.integer(3));
        break;
    case SquaredRange:
        control->minimum = a.integer(1);
        control->maximum = a.integer(2);
        control->displayMinimum = std::abs(a.integer(3));
        control->displayMaximum = std::abs(a.integer(4));
        break;
    case GroupIndex: control->zone = a.integer(1); break;
    default: break;
    }
    // Displays, level meters and labels are always read-only. A waveform is read-only only in its
    // ui form (range Size), not in the property form (GroupIndex).
    if (widget == UIControl::Display || widget == UIControl::LevelMeter || (widget == UIControl::WaveformWidget && range == Size) ||
        type == UIControl::Label)
        control->flags |= UIControl::FlagReadOnly;
    if (type == UIControl::Text)
        control->flags &= ~uint32_t(32);
    // A meter gets one history slot per variable element, at least one, filled with 0.0.
    if (type == UIControl::Meter && control->variable != nullptr)
        control->history.assign(size_t(std::max(control->variable->count, 1)), 0.0);
    // startValue runs after the range is set because it derives the default and the normalized
    // position from minimum and maximum.
    startValue(*control);
    if (range == Decibels) {
        int32_t const a2 = control->ratio;
        // The decibel default replaces the one startValue chose. A negative ratio gives 0, and a
        // ratio of 0 gives exp(0) = 1, so the default equals the maximum. The product is rounded
        // by adding 0.5 and truncating.
        control->defaultValue = a2 >= 0 ? int32_t(std::trunc(std::exp(-0.0383764 * a2) * control->maximum + 0.5)) : 0;
        control->variable->ints[0] = control->defaultValue;
        control->normalized = control->normalizedFor(control->defaultValue);
    }
    a.none();
}

// Appends one menu entry or step; like declare, it only acts on a control variable during "on
// init".
void addItem(BuiltinArgs& a, char const* text, int32_t value) {
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control == nullptr || !initRunning(a))
        return;
    // The count is taken before the push, so it equals the new entry's zero-based position.
    int const items = int(control->valueStrings.size());
    control->valueStrings.emplace_back(std::string(text).substr(0, SCRIPT_MAX_STRING_LENGTH), value);
    // Widens the range so the newest entry's position fits. With minimum 0 and maximum 0, adding a
    // third item (position 2) raises the maximum to 2. The subtraction is done in 64 bits so that
    // extreme bounds cannot overflow.
    if (int64_t(control->maximum) - control->minimum < items)
        control->maximum = control->minimum + items;
}

// Text of a string control (or the label of any other): at most 126 characters.
void setControlText(UIControl& control, char const* text) {
    // String controls change their variable's text and signal an update through meterUpdated; all
    // others only change their label.
    Variable* variable = control.variable;
    if (variable != nullptr && variable->isString()) {
        variable->setString(text, 0, false);
        control.meterUpdated();
    } else {
        StringUtils::print(control.labelText, text, SCRIPT_MAX_STRING_LENGTH);
    }
}

}  // namespace

// Each generated built-in forwards its fixed argument count, value type, widget and RangeArgs to
// declare.
#define DECLARATION(name, arguments, type, widget, range) \
    void name(VM* vm, int& top) { declare(vm, top, arguments, UIControl::type, UIControl::widget, range); }

DECLARATION(builtinUiButton, 1, OnOff, Button, None)
DECLARATION(builtinUiSwitch, 1, OnOff, Switch, None)
DECLARATION(builtinUiKnob, 4, Linear, Knob, MinMaxRatio)
DECLARATION(builtinUiSlider, 3, Linear, Slider, MinMax)
DECLARATION(builtinUiValueEdit, 4, Linear, ValueEdit, MinMaxRatio)
DECLARATION(builtinUiDisplay, 4, Linear, Display, MinMaxRatio)
DECLARATION(builtinUiTable, 4, Linear, Table, MinMaxRatio)
DECLARATION(builtinUiDecibels, 3, Decibels, NoWidget, Decibels)
DECLARATION(builtinUiExp, 4, Exponential, Knob, ExpRange)
DECLARATION(builtinUiSquared, 5, Squared, Knob, SquaredRange)
DECLARATION(builtinUiLabel, 3, Label, Display, Size)
DECLARATION(builtinUiTextEdit, 1, Text, TextEdit, None)
DECLARATION(builtinUiMenu, 1, Menu, MenuWidget, None)
DECLARATION(builtinUiLevelMeter, 1, Meter, LevelMeter, None)
DECLARATION(builtinUiWaveform, 3, Waveform, WaveformWidget, Size)
DECLARATION(builtinPropWaveform, 2, Waveform, WaveformWidget, GroupIndex)

#undef DECLARATION

void builtinSetControlPar(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    // The control may be named by variable or by index, so this built-in also works on controls
    // reached by number.
    UIControl* control = controlArg(a, 0);
    int32_t const par = a.integer(1), value = a.integer(2);
    a.none();
    if (control == nullptr)
        return;
    // Parameter codes not listed are ignored. Unlike declarations, most of these changes also
    // apply outside "on init".
    switch (par) {
    case 2: control->midiController = value; break;
    case 3: control->defaultValue = value; break;
    // Only bit 0 matters: an odd value hides the control and an even value shows it.
    case 11: control->visible = (value & 1) == 0; break;
    case 12:
    case 14: {
        // Code 12 writes the maximum and code 14 the minimum. The owning script's rangeChanges
        // counter is bumped only when the bound really changes, so repeating the same value costs
        // nothing.
        int32_t& bound = par == 12 ? control->maximum : control->minimum;
        if (bound != value) {
            bound = value;
            if (control->script != nullptr)
                control->script->rangeChanges.fetch_add(1, std::memory_order_acq_rel);
        }
        break;
    }
    case 13:
        // Resizing allocates: only while "on init" runs.
        if (a.names() != nullptr && a.names()->inInit() && value >= 0 && value <= 65536) {
            // Value 0 is accepted, yet the history still gets one slot. The length field keeps the
            // requested 0.
            control->meterHistoryLength = value;
            control->history.assign(size_t(std::max(value, 1)), 0.0);
        }
        break;
    case 15: control->mouse = value >= 0; break;
    case 18: control->flags = uint32_t(value); break;
    case 21: setUnits(*control, value, nullptr); break;
    case 22:
        // The value is written only when the control has a variable and intAt(0) yields a slot.
        // valueStored receives both the old and the new value.
        if (int32_t* slot = control->variable != nullptr ? control->variable->intAt(0) : nullptr) {
            int32_t const previous = *slot;
            *slot = value;
            control->valueStored(previous, value);
        }
        break;
    case 23: control->mouse = false; break;
    default: break;
    }
}

void builtinSetControlParStr(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    UIControl* control = controlArg(a, 0);
    int32_t const par = a.integer(1);
    // Only codes 1/20, 8, 10, 19 and 21 use the text. Code 21 passes code 0 to setUnits, so the
    // text always becomes the unit.
    char const* text = a.text(2);
    if (control != nullptr) {
        switch (par) {
        case 1:
        case 20: StringUtils::print(control->automationName, text, SCRIPT_MAX_STRING_LENGTH); break;
        case 8: StringUtils::print(control->groupName, text, SCRIPT_MAX_STRING_LENGTH); break;
        case 10: StringUtils::print(control->helpText, text, SCRIPT_MAX_STRING_LENGTH); break;
        case 19: setControlText(*control, text); break;
        case 21: setUnits(*control, 0, text); break;
        default: break;
        }
    }
    a.none();
}

void builtinGetControlPar(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl const* control = controlArg(a, 0);
    int32_t result = 0;
    if (control != nullptr) {
        // Only codes 2, 3, 12, 14 and 22 are readable; any other code, or a missing control,
        // returns 0.
        switch (a.integer(1)) {
        case 2: result = control->midiController; break;
        case 3: result = control->defaultValue; break;
        case 12: result = control->maximum; break;
        case 14: result = control->minimum; break;
        case 22: result = control->variable != nullptr ? control->variable->ints[0] : 0; break;
        default: break;
        }
    }
    a.result(result);
}

void builtinGetUiId(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Variable* variable = a.variable(0);
    // Yields -1 when the argument is not a control variable, so scripts can test for a missing
    // control.
    a.result(variable != nullptr && variable->control != nullptr ? variable->control->index : -1);
}

void builtinSetText(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control != nullptr)
        setControlText(*control, a.text(1));
    a.none();
}

void builtinSetControlHelp(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control != nullptr)
        StringUtils::print(control->helpText, a.text(1), SCRIPT_MAX_STRING_LENGTH);
    a.none();
}

// Appends a line break and the text, cut so that the whole stays below 128
// bytes.
void builtinAddTextLine(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Variable* variable = a.variable(0);
    char const* text = a.text(1);
    a.none();
    // Applies only to string variables bound to a control; a plain string variable is left
    // unchanged.
    if (variable == nullptr || variable->control == nullptr || !variable->isString())
        return;
    char* target = variable->getString(0);
    size_t const current = std::strlen(target);
    size_t length = std::strlen(text);
    // When the joined text would not fit in SCRIPT_STRING_BYTES, the new text is cut to 124 -
    // current bytes. For example, with 100 bytes present and 50 offered, only 24 are copied.
    if (current + length + 4 > size_t(SCRIPT_STRING_BYTES))
        length = current < 124 ? 124 - current : 0;
    // If even the cut line cannot fit within SCRIPT_MAX_STRING_LENGTH, nothing is appended.
    if (current + 1 + length > size_t(SCRIPT_MAX_STRING_LENGTH))
        return;
    target[current] = '\n';
    std::memcpy(target + current + 1, text, length);
    target[current + 1 + length] = 0;
    variable->control->meterUpdated();
}

void builtinAddMenuItem(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    addItem(a, a.text(1), a.integer(2));
    a.none();
}

void builtinAddStep(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    addItem(a, a.text(1), 0);
    a.none();
}

void builtinSetKnobDefault(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    int32_t const value = a.integer(1);
    // Defaults outside the current minimum..maximum range are silently ignored, so the range must
    // be declared first.
    if (control != nullptr && control->minimum <= value && value <= control->maximum)
        control->defaultValue = value;
    a.none();
}

void builtinSetKnobUnit(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control != nullptr)
        setUnits(*control, a.integer(1), nullptr);
    a.none();
}

void builtinHidePart(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    UIControl* control = a.variable(0) != nullptr ? a.variable(0)->control : nullptr;
    if (control != nullptr)
        control->visible = (a.integer(1) & 1) == 0;
    a.none();
}

void builtinReadPersistentVar(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Variable* variable = a.variable(0);
    // Only plain integer variables are reset. The scalar takes the control's default, and
    // valueStored reports the change from the previous value.
    if (variable != nullptr && variable->control != nullptr && variable->kind == Variable::Integer) {
        int32_t const previous = variable->scalar;
        variable->scalar = variable->control->defaultValue;
        variable->control->valueStored(previous, variable->scalar);
    }
    a.none();
}

// ------------------------------------------------------- program-global keys

void builtinPgsSetKeyVal(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    Variable* key = a.variable(0);
    int32_t const index = a.integer(1), value = a.integer(2);
    a.none();
    // A key whose ints point at its own scalar has no array storage and is refused, as is any
    // index outside 0..SCRIPT_GLOBAL_KEY_ELEMENTS-1.
    if (key == nullptr || index < 0 || index >= SCRIPT_GLOBAL_KEY_ELEMENTS || key->ints == &key->scalar)
        return;
    // Writing any element turns the key into a full-length integer array, then names->pgsChanged()
    // signals the change.
    key->kind = Variable::IntegerArray;
    key->count = SCRIPT_GLOBAL_KEY_ELEMENTS;
    key->ints[index] = value;
    if (ScriptInterface* names = a.names())
        names->pgsChanged();
}

void builtinPgsGetKeyVal(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Variable* key = a.variable(0);
    int32_t const index = a.integer(1);
    int32_t result = 0;
    // Keys never written as arrays, or indexes past count, read as 0.
    if (key != nullptr && key->kind == Variable::IntegerArray && index >= 0 && index < key->count)
        result = key->ints[index];
    a.result(result);
}

void builtinPgsKeyExists(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    // Always answers 1, whatever key is passed.
    a.result(1);
}

void builtinPgsSetStrKeyVal(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Variable* key = a.variable(0);
    char const* text = a.text(1);
    // The key becomes a string key with count 0, and pgsChanged() is signalled only when the key
    // has string storage.
    if (key != nullptr && key->strings != nullptr) {
        key->kind = Variable::String;
        key->count = 0;
        copyScriptString(key->strings, text, false);
        if (ScriptInterface* names = a.names())
            names->pgsChanged();
    }
    a.none();
}

void builtinPgsGetStrKeyVal(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Variable* key = a.variable(0);
    // A key that is not a string key yields empty text rather than failing.
    char const* text = key != nullptr && key->kind == Variable::String && key->strings != nullptr ? key->strings : "";
    char buffer[SCRIPT_STRING_BYTES];
    // The text is first copied into a local buffer and only then into the result, so it never goes
    // straight from the key's storage into the result.
    copyScriptString(buffer, text, false);
    copyScriptString(a.textResult(), buffer, false);
}

}  // namespace tarvo
