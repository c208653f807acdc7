/*
 * Turns the script text into a compiled program and exposes each declared control as a parameter
 * after the four fixed ones. Setting the script text runs compile(), which parses into compiled_,
 * runs "on init" and has updateParamList() rebuild paramTable_, pointing each parameter value into
 * its control's variable, normalised copy, meter history or text pointer. Host writes to a control
 * go through setControl(), which clamps and stores the value and then hostChanged() bumps the
 * change counters for the audio thread. paramTable_ and optionTexts_ must stay together, because
 * the table's option pointers point into those strings.
 */
#include "engine/script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/ModuleFactory.h"
#include "engine/model/TextSink.h"
#include "engine/script/Parser.h"
#include "engine/script/ScriptModules.h"
#include "engine/script/UIControl.h"
#include "engine/voice/Instrument.h"

namespace tarvo {
namespace {

// The entries follow the order of Script::Index, and the last one, with a null name, ends the
// table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Script", nullptr},
    {"Script Path", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Script", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Status", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleStatus, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// Guarantees that kParams[kCount] is the terminator, which updateParamList appends after the
// control entries.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Script::kCount + 1);

// Factory registered under "Script"; its second argument is ignored.
Module* createScript(Module* parent, char const*) {
    return new Script(parent);
}

// Control values are integers; host values may be anything.
int32_t clampToRange(double value, int32_t low, int32_t high) {
    // Converting NaN to an integer is undefined, so it maps to the low bound instead.
    if (std::isnan(value))
        return low;
    // Ordering the bounds lets a reversed range work: with low 10 and high 0, an input of 20 gives
    // 10. The conversion truncates, so 3.9 gives 3.
    return int32_t(std::clamp(value, double(std::min(low, high)), double(std::max(low, high))));
}

}  // namespace

Script::Script(Module* parent) : Module(parent) {
    // Storage follows the kParams order; kModule is fixed and has none.
    void* const storage[] = {nullptr, &scriptPath, &scriptText, &status};
    initParams(kParams, storage, false);
    delete[] status.text;
    // A zeroed buffer of SCRIPT_STRING_BYTES that the parser and the VM's message built-in write
    // into.
    status.text = new char[SCRIPT_STRING_BYTES]();
    vm_.setStatusText(status.text);
    vm_.setOwner(this);
    // compiled_ is a member, so the VM's program pointer stays valid for the script's whole life.
    vm_.setProgram(&compiled_);
}

Script::~Script() {
    // Controls point back at this script; drop them before the members go.
    if (interface_ != nullptr)
        interface_->scriptReplaced(this);
    // Runs only after the interface has dropped its controls, so none of them refers to cleared
    // variables.
    compiled_.clear();
}

// Never returns null: the shared interface if there is one, otherwise a private one created on
// first use.
ScriptInterface* Script::getInterface() {
    if (interface_ != nullptr)
        return interface_;
    if (!ownInterface_)
        ownInterface_ = std::make_unique<ScriptInterface>();
    return ownInterface_.get();
}

void Script::setInterface(ScriptInterface* names) {
    interface_ = names;
    // A null interface leaves the VM on the private fallback.
    vm_.setInterface(getInterface());
}

void Script::setLimits(ScriptLimits const& limits) {
    limits_ = limits;
    vm_.setLimits(limits);
}

Instrument* Script::instrument() const {
    return Instrument::of(getParent());
}

void Script::setParameter(int index, ParamValue& value) {
    if (index == kStatus)
        return;  // written by the compiler and the VM only
    // Index kCount + i is control i. Both bounds are checked because compile() clears the controls
    // before the table shrinks.
    if (index >= kCount) {
        int const control = index - kCount;
        if (control < int(compiled_.controls.size()) && index < int(paramTable_.size()))
            setControl(compiled_.controls[size_t(control)], paramTable_[size_t(index)], value);
        return;
    }
    Module::setParameter(index, value);
    // Only the script text recompiles; a new script path is just stored.
    if (index == kScript)
        compile();
}

void Script::compile() {
    if (interface_ == nullptr) {
        // The first compile inside an instrument adopts its event layer, but only when that layer
        // is a ScriptInterface; otherwise dynamic_cast gives null and the private interface is
        // used.
        if (Instrument* owner = instrument())
            interface_ = dynamic_cast<ScriptInterface*>(owner->eventLayer());
    }
    ScriptInterface* names = getInterface();
    vm_.setInterface(names);
    // The interface lets go of this script's old controls before the program they belong to is
    // cleared.
    names->scriptReplaced(this);
    // Called with controller -1 before assignMidiCCs maps the new controls.
    if (Instrument* owner = instrument())
        owner->setMidiCCAssignment(-1, this, 0);
    // The parameters point into the variables about to go.
    compiled_.controls.clear();
    // With no controls left, the table shrinks to the fixed four, so no parameter still points
    // into the variables compiled_.clear() frees.
    updateParamList();
    // Clears the status so only messages from this parse remain.
    status.text[0] = 0;
    compiled_.clear();
    initResult_ = 0;
    char const* defines = nullptr;
    if (Module* parent = getParent()) {
        // Defines come from the parent's "Script Defines" parameter when it has one; otherwise
        // null is passed.
        int const definesIndex = parent->findParameter("Script Defines");
        if (definesIndex >= 0)
            defines = parent->getText(definesIndex);
    }
    Parser parser(limits_);
    char const* text = scriptText.get() != nullptr ? scriptText.get() : "";
    bool const ok = parser.parse(text, defines, names, this, compiled_, status.text);
    // Parser messages go to debug output even when the parse succeeds.
    if (status.text[0] != 0)
        debugText(status.text);
    if (!ok) {
        // An empty script that fails to parse reports no load error.
        if (text[0] != 0)
            errorText("Script failed to load!");
        return;
    }
    // "on init" runs only after a successful parse; the table is then rebuilt and MIDI controllers
    // are mapped for the final control list.
    initResult_ = names->initScript(this);
    updateParamList();
    assignMidiCCs();
}

// ------------------------------------------------------------- parameters

namespace {

// Each text ends with '|': {"Saw","Sine"} gives "Saw|Sine|", and no value strings give "".
std::string joinedValueStrings(UIControl const& control) {
    std::string joined;
    for (auto const& [text, value] : control.valueStrings) {
        (void)value;
        joined += text;
        joined += '|';
    }
    return joined;
}

}  // namespace

void Script::updateParamList() {
    std::vector<UIControl*> const& controls = compiled_.controls;
    std::vector<Param> table(kParams, kParams + kCount);
    std::vector<std::string> options(controls.size());
    table.reserve(kCount + controls.size() + 1);
    for (size_t i = 0; i < controls.size(); ++i) {
        UIControl& c = *controls[i];
        Variable* variable = c.variable;
        // An integer-array variable becomes one parameter with one element per array entry; every
        // other control has one element.
        int const elements = variable != nullptr && variable->kind == Variable::IntegerArray ? variable->count : 1;
        Param p{c.name.c_str(), c.unit, double(c.minimum), double(c.defaultValue), double(c.maximum), 0,
                std::max(elements, 1), Param::Integer, Param::StylePlain, nullptr, nullptr};
        options[i] = joinedValueStrings(c);
        double const normalizedDefault = c.normalizedFor(c.defaultValue);
        switch (c.valueType) {
        case UIControl::OnOff:
            p.style = Param::StyleSwitch;
            if (options[i].empty())
                options[i] = "Off|On";
            p.min = 0;
            // A button's range is 0..0.
            p.max = c.widget == UIControl::Button ? 0 : 1;
            break;
        case UIControl::Decibels:
            p.type = Param::Normalized;
            p.style = Param::StyleCubeDb;
            p.min = 0;
            p.max = c.ratio;
            p.def = normalizedDefault;
            break;
        case UIControl::Linear: {
            // A ratio of 0 counts as 1. With minimum 0, maximum 1000 and ratio 10, the displayed
            // range is 0..100 and flags holds 10, capped at 2^24.
            int const ratio = c.ratio == 0 ? 1 : c.ratio;
            p.type = Param::Normalized;
            p.style = Param::StyleStepped;
            p.min = double(c.minimum) / ratio;
            p.max = double(c.maximum) / ratio;
            p.flags = uint32_t(std::clamp(ratio, 0, 1 << 24));
            p.def = normalizedDefault;
            break;
        }
        case UIControl::Menu: break;
        case UIControl::Label:
        case UIControl::Text:
            p.type = Param::String;
            p.style = c.valueType == UIControl::Label ? Param::StyleFixed : Param::StylePlain;
            p.count = 1;
            p.min = p.max = p.def = 0;
            break;
        case UIControl::Exponential: {
            // The display bounds are divided by 1000, so 20000..20000000 gives 20..20000. A zero
            // low bound becomes 0.01, and a displayMinimum below 1 selects the log-time style.
            double const low = std::abs(double(c.displayMinimum)) / 1000.0;
            p.type = Param::Normalized;
            p.style = c.displayMinimum < 1 ? Param::StyleLogTime : Param::StyleLogFreq;
            p.min = low == 0.0 ? 0.01 : low;
            p.max = std::abs(double(c.displayMaximum)) / 1000.0;
            p.def = normalizedDefault;
            break;
        }
        case UIControl::Squared:
            p.type = Param::Normalized;
            p.style = Param::StyleSquared;
            p.min = c.displayMinimum;
            p.max = c.displayMaximum;
            p.def = normalizedDefault;
            break;
        case UIControl::Meter:
            p.type = Param::Normalized;
            p.style = Param::StyleStatus;
            // Meters on a bus start at -50; the count follows the history length, at least 1.
            p.min = c.attachedToBus ? -50 : c.displayMinimum;
            p.count = std::max(int(c.history.size()), 1);
            break;
        case UIControl::Waveform:
            p.type = Param::String;
            p.style = Param::StyleReadOnly;
            p.count = 1;
            break;
        }
        // The read-only flag turns a control into a status display, except waveforms, which stay
        // read-only.
        if ((c.flags & UIControl::FlagReadOnly) != 0 && c.valueType != UIControl::Waveform)
            p.style = Param::StyleStatus;
        table.push_back(p);
    }
    table.push_back(kParams[kCount]);
    // Options point into `options`, which must not move after this.
    for (size_t i = 0; i < controls.size(); ++i)
        if (!options[i].empty())
            table[kCount + i].options = options[i].c_str();

    ParamValue* const previous = Module::getParameterValues();
    initParams(table.data(), nullptr, false);
    delete[] previous;
    ParamValue* values = Module::getParameterValues();
    // The table carries no storage, so the fixed parameters are bound to their members again.
    values[kScriptPath] = {&scriptPath, 1};
    values[kScript] = {&scriptText, 1};
    values[kStatus] = {&status, 1};
    for (size_t i = 0; i < controls.size(); ++i) {
        UIControl& c = *controls[i];
        Param const& p = table[kCount + i];
        ParamValue& value = values[kCount + i];
        value.count = p.count;
        switch (p.type) {
        case Param::Integer: value.data = c.variable->ints; break;
        case Param::Normalized:
            if (c.valueType == UIControl::Meter) {
                // Gives an empty meter one zero so its parameter has data to point at.
                if (c.history.empty())
                    c.history.assign(1, 0.0);
                value.data = c.history.data();
            } else if (p.count > 1) {
                // Each array element gets its own normalised value, seeded from the variable's
                // integers.
                c.normalizedElements.resize(size_t(p.count));
                for (int e = 0; e < p.count; ++e)
                    c.normalizedElements[size_t(e)] = c.normalizedFor(c.variable->ints[e]);
                value.data = c.normalizedElements.data();
            } else {
                value.data = &c.normalized;
            }
            break;
        default:
            // Text parameters read through textPointer: the string variable's first element, or
            // the label text when there is no string variable.
            c.textPointer = c.variable != nullptr && c.variable->isString() ? c.variable->getString(0) : c.labelText;
            value.data = &c.textPointer;
            break;
        }
    }
    // Kept as a member because setControl and applyControlRanges read the definitions after this
    // call returns.
    paramTable_ = std::move(table);
    optionTexts_ = std::move(options);
    // The strings moved with their vector; point the options at them again.
    for (size_t i = 0; i < controls.size(); ++i)
        paramTable_[kCount + i].options = optionTexts_[i].empty() ? nullptr : optionTexts_[i].c_str();
}

void Script::setControl(UIControl* control, Param const& def, ParamValue& value) {
    if (def.isReadOnly() || control->variable == nullptr || value.data == nullptr)
        return;
    Variable* variable = control->variable;
    // For an array parameter, value.count carries the element index: with 8 elements, 3 selects
    // the fourth and 8 is rejected. Single-element parameters always use element 0.
    int const element = def.count == 1 ? 0 : value.count;
    if (element < 0 || element >= def.count)
        return;
    switch (def.type) {
    case Param::String: {
        // The text goes into the variable's own element: its storage is the
        // script's and is never freed or resized from outside.
        char* target = variable->getString(0);
        if (target == nullptr)
            return;
        copyScriptString(target, *static_cast<char* const*>(value.data), false);
        break;
    }
    case Param::Integer: {
        int32_t* slot = variable->intAt(element);
        if (slot == nullptr)
            return;
        // The host value is clamped to the parameter's range; an unchanged value returns before
        // any callback is flagged.
        int32_t const stored = clampToRange(*static_cast<int32_t*>(value.data), int32_t(def.min), int32_t(def.max));
        if (stored == *slot)
            return;
        *slot = stored;
        // Only element 0 keeps the control's single normalised value in step.
        if (element == 0)
            control->normalized = control->normalizedFor(stored);
        break;
    }
    case Param::Normalized: {
        double const position = std::clamp(*static_cast<double*>(value.data), 0.0, 1.0);
        // The clamp above does not catch NaN, so the value is checked here before anything is
        // stored.
        if (std::isnan(*static_cast<double*>(value.data)))
            return;
        int32_t* slot = variable->intAt(element);
        if (slot == nullptr)
            return;
        // The position is kept even when the rounded integer turns out unchanged.
        if (def.count > 1 && size_t(element) < control->normalizedElements.size())
            control->normalizedElements[size_t(element)] = position;
        else
            control->normalized = position;
        double const range = double(control->maximum) - double(control->minimum);
        // Rounds half up: with range 0..10, a position of 0.3 gives trunc(3.5) = 3 and 0.36 gives
        // 4.
        int32_t const stored = clampToRange(double(control->minimum) + std::trunc(range * position + 0.5),
                                            control->minimum, control->maximum);
        if (stored == *slot)
            return;
        *slot = stored;
        break;
    }
    default: return;
    }
    // Reached only when the stored value actually changed.
    hostChanged(control);
}

void Script::hostChanged(UIControl* control) {
    // A control without a callback needs no audio-thread work.
    if (control->callbackPosition == 0)
        return;
    // One past seenCounter marks the change as pending; several host changes before the next block
    // leave the same mark, so the callback runs once.
    control->changeCounter.store(control->seenCounter + 1, std::memory_order_release);
    uiChangeCounter.fetch_add(1, std::memory_order_acq_rel);
    getInterface()->uiChanges.fetch_add(1, std::memory_order_acq_rel);
}

bool Script::applyControlRanges() {
    std::vector<UIControl*> const& controls = compiled_.controls;
    // False while the table is still shorter than the control list.
    if (paramTable_.size() < kCount + controls.size())
        return false;
    bool changed = false;
    for (size_t i = 0; i < controls.size(); ++i) {
        UIControl& c = *controls[i];
        Param& p = paramTable_[kCount + i];
        double low = 0.0, high = 0.0;
        // Only linear normalised controls and integer menus take new ranges; every other control
        // is skipped.
        if (c.valueType == UIControl::Linear && p.type == Param::Normalized) {
            int const ratio = c.ratio == 0 ? 1 : c.ratio;
            low = double(c.minimum) / ratio;
            high = double(c.maximum) / ratio;
        } else if (c.valueType == UIControl::Menu && p.type == Param::Integer) {
            low = c.minimum;
            high = c.maximum;
        } else {
            continue;
        }
        if (low == p.min && high == p.max)
            continue;
        p.min = low;
        p.max = high;
        // The normalised value is re-derived from element 0 against the new range.
        if (int32_t const* value = c.variable != nullptr ? c.variable->intAt(0) : nullptr)
            c.normalized = c.normalizedFor(*value);
        changed = true;
    }
    return changed;
}

void Script::controlChanged(int controlIndex) {
    if (Instrument* owner = instrument())
        owner->scriptControlChanged(this, parameterOf(controlIndex));
}

void Script::assignMidiCCs() {
    Instrument* owner = instrument();
    if (owner == nullptr)
        return;
    for (UIControl* control : compiled_.controls)
        if (control->midiController > 0)
            owner->setMidiCCAssignment(control->midiController, this, parameterOf(control->index));
}

void Script::resetMeters() {
    for (UIControl* control : compiled_.controls)
        std::fill(control->history.begin(), control->history.end(), 0.0);
}

void registerScriptModules(ModuleRegistry& registry) {
    // Registers the Script factory under the same name kParams gives as its fixed module type.
    registry.registerClass("Script", &createScript);
    registerFileModules(registry);
}

}  // namespace tarvo
