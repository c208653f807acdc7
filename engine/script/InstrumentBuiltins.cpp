// Built-ins that query and change the instrument: groups and mappings by
// name, module parameters in script units, the on-screen keyboard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/dsp/modulation/ModRouting.h"
#include "engine/model/StringUtils.h"
#include "engine/script/BuiltinSupport.h"
#include "engine/script/EventBuiltins.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// Module-number ranges for resolve: below 0 the instrument, 0 to M_BUS a group, up to M_MAPPING a
// bus at module - M_BUS - 1, below M_VGROUP a mapping at module - M_MAPPING - 1, and anything
// larger a voice group at module - M_VGROUP.
constexpr int32_t M_BUS = 1048576;
constexpr int32_t M_MAPPING = 2097152;
constexpr int32_t M_VGROUP = 4194304;
// These selectors sit in bits 8-15 of a group's sub number, with a 1-based position in bits 0-7; a
// zero selector picks filters and any other value picks zones. Example: sub = M_MOD_SRC + 3 names
// the third modulation source, at position 2.
constexpr int32_t M_COND = 1024;
constexpr int32_t M_MOD_SRC = 2048;
constexpr int ModulationSlotsParam = 2;  // the modulation list of sources, filters and effects

// Null when the script has no interface or the interface has no instrument.
Instrument* instrumentOf(BuiltinArgs const& a) {
    return a.names() != nullptr ? a.names()->instrument() : nullptr;
}

// Null at any missing step, so callers can chain lookups and test once at the end.
Module* listAt(Module* module, int list, int position) {
    ModuleList* modules = module != nullptr ? module->getList(list) : nullptr;
    return modules != nullptr ? modules->at(position) : nullptr;
}

// The control declared with the variable in argument k, if any.
UIControl* controlOf(BuiltinArgs const& a, int k) {
    Variable* variable = a.variable(k);
    return variable != nullptr ? variable->control : nullptr;
}

// Never null: gives "" when there is no module, no "Name" parameter or no text, so the strcmp
// calls below are always given a string.
char const* nameOf(Module const* module) {
    int const index = module != nullptr ? module->findParameter("Name") : -1;
    char const* name = index >= 0 ? module->getText(index) : nullptr;
    return name != nullptr ? name : "";
}

struct Target {
    Module* module = nullptr;
    bool skipsModulationList = false;  // script parameter numbers above 1 skip one
    bool smoothed = false;             // Normalized values go through the instrument's smoothing
};

// The module a script's (module, sub, slot) numbers name.
Target resolve(Instrument* instrument, int32_t module, int32_t sub, int32_t slot) {
    // A default Target has no module, which parameterIndex turns into -1.
    Target t;
    if (instrument == nullptr)
        return t;
    if (module < 0) {
        t.module = instrument;
        t.smoothed = true;
    } else if (module <= M_BUS) {
        Module* group = listAt(instrument, Instrument::kGroups, module);
        if (group == nullptr)
            return t;
        // A sub below 1 names the group itself, or with slot >= 1 its modulation routing at slot -
        // 1.
        if (sub < 1) {
            t.module = slot >= 1 ? listAt(group, Group::kModRoutings, slot - 1) : group;
            t.smoothed = slot >= 1;
            return t;
        }
        int const selector = sub & 0xFF00;
        int const position = (sub & 0xFF) - 1;
        int const list = selector == M_COND      ? Group::kConditions
                         : selector == M_MOD_SRC ? Group::kModSources
                         : selector == 0         ? Group::kFilters
                                                 : Group::kZones;
        Module* member = listAt(group, list, position);
        // Only filters and modulation sources carry slot lists; without a slot their parameter
        // numbers skip the modulation list.
        bool const hasSlots = list == Group::kModSources || list == Group::kFilters;
        if (hasSlots && slot >= 1) {
            t.module = listAt(member, ModulationSlotsParam, slot - 1);
        } else {
            t.module = member;
            t.skipsModulationList = hasSlots;
        }
        // Modulation sources are set directly; conditions, filters, zones and their slots go
        // through smoothing.
        t.smoothed = list != Group::kModSources;
    } else if (module < M_MAPPING + 1) {
        // Bus targets keep smoothed false, so their values are always written directly.
        Module* bus = listAt(instrument, Instrument::kFxBusses, module - M_BUS - 1);
        if (sub < 1) {
            t.module = bus;
        } else {
            // `sub` is the 1-based effect position on the bus; with a slot the effect's modulation
            // slot is named instead.
            Module* effect = listAt(bus, 4, sub - 1);  // the bus's effect list
            t.module = slot >= 1 ? listAt(effect, ModulationSlotsParam, slot - 1) : effect;
            t.skipsModulationList = slot < 1;
        }
    } else if (module < M_VGROUP) {
        t.module = listAt(instrument, Instrument::kMappings, module - M_MAPPING - 1);
        t.smoothed = true;
    } else {
        t.module = listAt(instrument, Instrument::kVoiceGroups, module - M_VGROUP);
        t.smoothed = true;
    }
    return t;
}

int parameterIndex(Target const& t, int32_t parameter) {
    if (t.module == nullptr)
        return -1;
    // Example: on a filter, script parameter 2 becomes index 3, stepping over the modulation list
    // at index 2, while 0 and 1 are unchanged.
    int const index = t.skipsModulationList && parameter > 1 ? parameter + 1 : parameter;
    return index >= 0 && index < t.module->getParameterCount() ? index : -1;
}

bool setModuleParam(Instrument* instrument, int32_t module, int32_t sub, int32_t slot, int32_t parameter, int32_t value) {
    Target const t = resolve(instrument, module, sub, slot);
    int const index = parameterIndex(t, parameter);
    if (index < 0)
        return false;
    Param const& def = t.module->getParameterList()[index];
    // Only writable, numeric, single-valued parameters can be set; any other target makes the call
    // return false.
    if (def.isReadOnly() || !def.isNumeric() || def.count != 1)
        return false;
    double target = 0.0;
    switch (def.type) {
    // Integer values are clamped to the table range. Real values are in thousandths, e.g. 1500
    // becomes 1.5, clamped whichever of min and max is larger. Normalized values are millionths
    // clamped to 0..1000000, e.g. 250000 becomes 0.25.
    case Param::Integer: target = std::clamp(double(value), def.min, def.max); break;
    case Param::Real: target = std::clamp(double(value) * 0.001, std::min(def.min, def.max), std::max(def.min, def.max)); break;
    default: target = double(std::clamp(value, 0, 1000000)) * 1e-6; break;
    }
    // The smoothed path hands the change to the instrument without bumping the counter or calling
    // internalParameterChanged.
    if (def.type == Param::Normalized && t.smoothed) {
        instrument->smoothParameter(t.module, index, t.module->getNumber(index), target);
        return true;
    }
    t.module->setNumber(index, target);
    // Direct writes bump the module's counter and notify the instrument.
    ++t.module->modificationCounter;
    instrument->internalParameterChanged(t.module, index);
    return true;
}

}  // namespace

void builtinFindGroup(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Instrument* instrument = instrumentOf(a);
    char const* name = a.text(0);
    int found = -1;
    ModuleList* groups = instrument != nullptr ? instrument->getList(Instrument::kGroups) : nullptr;
    // The first group whose name matches exactly wins; the result is a 0-based position, or -1.
    for (int i = 0; groups != nullptr && i < groups->size() && found < 0; ++i)
        if (std::strcmp(nameOf(groups->at(i)), name) == 0)
            found = i;
    a.result(found);
}

void builtinFindMapping(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Instrument* instrument = instrumentOf(a);
    char const* name = a.text(0);
    int found = -1;
    ModuleList* mappings = instrument != nullptr ? instrument->getList(Instrument::kMappings) : nullptr;
    for (int i = 0; mappings != nullptr && i < mappings->size() && found < 0; ++i)
        if (std::strcmp(nameOf(mappings->at(i)), name) == 0)
            found = i + 1;
    a.result(found);
}

void builtinGroupName(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Instrument* instrument = instrumentOf(a);
    int32_t const g = a.integer(0);
    Module* module = nullptr;
    if (instrument != nullptr)
        module = g >= 0 ? listAt(instrument, Instrument::kGroups, g)
                        : listAt(instrument, Instrument::kMappings, g == INT32_MIN ? -1 : -g - 1);
    copyScriptString(a.textResult(), module != nullptr ? nameOf(module) : "", false);
}

void builtinGetNumZones(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    Instrument* instrument = instrumentOf(a);
    int32_t const g = a.integer(0);
    Module* module = nullptr;
    if (instrument != nullptr)
        module = g >= 0 ? listAt(instrument, Instrument::kGroups, g)
                        : listAt(instrument, Instrument::kMappings, g == INT32_MIN ? -1 : -g - 1);
    auto const* mapping = static_cast<Mapping const*>(module);
    // Gives -1 when there is no module or no zone list.
    a.result(mapping != nullptr && mapping->zones() != nullptr ? mapping->zones()->size() : -1);
}

void builtinSetModuleParam(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 5);
    setModuleParam(instrumentOf(a), a.integer(0), a.integer(1), a.integer(2), a.integer(3), a.integer(4));
    a.none();
}

// set_engine_par(parameter, value, group, slot, generic).
void builtinSetEnginePar(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 5);
    // Slot is fixed at 0, so set_engine_par never reaches a modulation slot.
    setModuleParam(instrumentOf(a), a.integer(2), a.integer(3), 0, a.integer(0), a.integer(1));
    a.none();
}

// set_mod_dest(module, sub, slot, code, unused): points the modulation routing
// addressed like set_module_param (the slot names the routing) at a custom
// destination. The code packs the parameter (bits 0-7), the target (bits
// 8-15: 0 the voice, n the n-th filter or with bit 19 the n-th modulation
// source) and bit 18 for multiplying; a non-zero code selects "Custom" on a
// group's routing (elsewhere that index is one of the owner's destinations).
void builtinSetModDest(VM* vm, int& top) {
    constexpr int32_t MaxCode = 999999;
    BuiltinArgs a(vm, top, 5);
    Instrument* instrument = instrumentOf(a);
    Target const t = resolve(instrument, a.integer(0), a.integer(1), a.integer(2));
    int32_t const code = a.integer(3);
    a.none();
    // Only modules that are ModRouting are accepted; any other target or an out-of-range code does
    // nothing.
    auto* routing = t.module != nullptr ? dynamic_cast<ModRouting*>(t.module) : nullptr;
    if (routing == nullptr || code < 0 || code > MaxCode)
        return;
    routing->setCustomDest(code);
    ++routing->modificationCounter;
    // Notifies the instrument with the routing's custom-destination index, just as a direct
    // parameter write notifies with its own index.
    instrument->internalParameterChanged(routing, ModRouting::kCustomDest);
}

// attach_meter(var, module, index): the meter control shows the level the
// module reports (addressed like get_module_param, index as its sub number).
void builtinAttachMeter(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    UIControl* control = controlOf(a, 0);
    // Calls on controls that are not meters are ignored.
    if (control != nullptr && control->valueType == UIControl::Meter) {
        int32_t const module = a.integer(1);
        int32_t const index = a.integer(2);
        Target const t = resolve(instrumentOf(a), module, index, 0);
        // True only for a bus itself, not one of its effects: a bus module number with an index
        // below 1.
        control->attachedToBus = t.module != nullptr && module > M_BUS && module <= M_MAPPING && index < 1;
        // A meter shows either a module or a host output: attach_meter clears outputMeter, and
        // attach_level_meter clears the module.
        control->outputMeter = 0;
        control->setMeterModule(t.module);
    }
    a.none();
}

// attach_level_meter(var, output, ...): the meter control shows the peak level
// of host output `output` (1-based; 0 or less detaches) in -50..0 dB.
void builtinAttachLevelMeter(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 5);
    UIControl* control = controlOf(a, 0);
    int32_t const output = a.integer(1);
    Instrument* instrument = instrumentOf(a);
    a.none();
    if (control == nullptr || control->valueType != UIControl::Meter || instrument == nullptr)
        return;
    control->setMeterModule(nullptr);
    // Example: an output of 0 or one above MeteredOutputs detaches the meter and requests no
    // levels.
    control->outputMeter = output >= 1 && output <= Instrument::MeteredOutputs ? output : 0;
    control->attachedToBus = control->outputMeter != 0;
    if (control->outputMeter != 0)
        instrument->requestOutputLevels();
}

// attach_zone(var, zone, flags) and attach_waveform(var, zone): the waveform
// control shows that zone (by zone number); the editor draws it.
namespace {
void attachWaveform(BuiltinArgs& a) {
    UIControl* control = controlOf(a, 0);
    // The editor is told only when the zone number actually changes.
    if (control != nullptr && control->valueType == UIControl::Waveform && control->zone != a.integer(1)) {
        control->zone = a.integer(1);
        control->meterUpdated();
    }
    a.none();
}
}  // namespace

// attach_zone takes a third argument that attachWaveform does not read.
void builtinAttachZone(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    attachWaveform(a);
}

void builtinAttachWaveform(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    attachWaveform(a);
}

// set_waveform(var, flags, start, end): what the waveform control draws of its
// zone. A negative start is 0; the editor hears of the change.
void builtinSetWaveform(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 4);
    UIControl* control = controlOf(a, 0);
    // Only the start is clamped at 0; the end is stored as given.
    int32_t const flags = a.integer(1), start = std::max(a.integer(2), 0), end = a.integer(3);
    a.none();
    if (control == nullptr || control->valueType != UIControl::Waveform)
        return;
    // Unchanged settings return early, so the editor hears nothing.
    if (control->waveformFlags == flags && control->waveformStart == start && control->waveformEnd == end)
        return;
    control->waveformFlags = flags;
    control->waveformStart = start;
    control->waveformEnd = end;
    control->meterUpdated();
}

// get_module_param(module, sub, slot, parameter, var).
void builtinGetModuleParam(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 5);
    Target const t = resolve(instrumentOf(a), a.integer(0), a.integer(1), a.integer(2));
    int const index = parameterIndex(t, a.integer(3));
    Variable* out = a.variable(4);
    // Only array variables use the element; scalars are always read and written at 0.
    int const element = a.element(4);
    int32_t ok = 0;
    if (index >= 0 && out != nullptr && !out->isConst) {
        Param const& def = t.module->getParameterList()[index];
        if (out->isString()) {
            char text[SCRIPT_STRING_BYTES] = {};
            if (def.type == Param::String) {
                char const* value = t.module->getText(index);
                StringUtils::print(text, value != nullptr ? value : "", SCRIPT_STRING_BYTES - 1);
                ok = 1;
            } else if (def.isNumeric()) {
                char shown[64] = {};
                // Numbers shown in a string variable use the parameter's own formatter, not the
                // script scaling.
                def.valueToString(shown, t.module->getNumber(index));
                StringUtils::print(text, shown, SCRIPT_STRING_BYTES - 1);
                ok = 1;
            }
            if (ok)
                out->setString(text, out->kind == Variable::StringArray ? element : 0, false);
        } else if (def.isNumeric()) {
            double const value = t.module->getNumber(index);
            // Inverse of setModuleParam's scaling: Real is multiplied by 1000 and rounded, e.g.
            // 1.5 gives 1500; Normalized is multiplied by 1e6 and rounded half up, e.g. 0.25 gives
            // 250000; Integer is unchanged.
            double scaled = value;
            if (def.type == Param::Real)
                scaled = std::round(value * 1000.0);
            else if (def.type == Param::Normalized)
                scaled = std::trunc(value * 1000000.0 + 0.5);
            // Clamped to the int32 range before conversion, since a double outside that range
            // cannot be converted.
            int32_t const result = int32_t(std::clamp(scaled, -2147483648.0, 2147483647.0));
            if (int32_t* slot = out->intAt(out->kind == Variable::IntegerArray ? element : 0)) {
                int32_t const previous = *slot;
                *slot = result;
                // A bound control receives both the old and the new value.
                if (out->control != nullptr)
                    out->control->valueStored(previous, result);
                ok = 1;
            }
        }
    }
    // 1 only when a value was stored, 0 for any refused target or variable.
    a.result(ok);
}

// ------------------------------------------------------------- keyboard

void builtinSetKeyColor(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Instrument* instrument = instrumentOf(a);
    int32_t const key = a.integer(0);
    if (instrument != nullptr && key >= 0 && key <= 127) {
        KeyboardState& keyboard = instrument->keyboardState();
        keyboard.setDisplayWord(key, a.integer(1));
        keyboard.displayChanged();
    }
    a.none();
}

void builtinSetKeyDisplay(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 3);
    Instrument* instrument = instrumentOf(a);
    // The range is clamped to 0..127, and an empty range such as (100, 50) changes nothing.
    int32_t const first = std::max(a.integer(0), 0), last = std::min(a.integer(1), 127);
    if (instrument != nullptr && first <= last) {
        KeyboardState& keyboard = instrument->keyboardState();
        for (int key = first; key <= last; ++key)
            keyboard.setDisplayWord(key, a.integer(2));
        // One notification is sent after the whole range is written, not one per key.
        keyboard.displayChanged();
    }
    a.none();
}

void builtinSetKeyName(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Instrument* instrument = instrumentOf(a);
    int32_t const key = a.integer(0);
    if (instrument != nullptr && key >= 0 && key <= 127) {
        KeyboardState& keyboard = instrument->keyboardState();
        keyboard.setDisplayName(key, a.text(1));
        keyboard.displayChanged();
    }
    a.none();
}

void builtinSetKeySelected(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 2);
    Instrument* instrument = instrumentOf(a);
    int32_t const key = a.integer(0);
    if (instrument != nullptr && key >= 0 && key <= 127) {
        KeyboardState& keyboard = instrument->keyboardState();
        keyboard.setKeySelected(key, a.integer(1) != 0);
        keyboard.selectionChanged();
    }
    a.none();
}

void builtinOutputChannelName(VM* vm, int& top) {
    BuiltinArgs a(vm, top, 1);
    // The result is 1-based and computed in 64 bits so that INT32_MAX + 1 does not overflow; e.g.
    // 0 gives "1".
    int64_t const n = int64_t(a.integer(0)) + 1;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(n));
    copyScriptString(a.textResult(), text, false);
}

}  // namespace tarvo
