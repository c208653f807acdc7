/*
 * Carries out the runtime side of a script's control: it builds the displayed name from the owning
 * variable, links the control and a metered module to each other, keeps a fixed-length history of
 * meter values, and turns stored values into the normalised value. Every change ends in
 * meterUpdated, which bumps updateCounter and notifies the owning script. setMeterModule keeps the
 * two links consistent (module->meterControl and meterModule), and the destructor detaches through
 * it.
 */
#include "engine/script/UIControl.h"

#include <algorithm>

#include "engine/script/Script.h"
#include "engine/script/Variable.h"

namespace tarvo {

// Only one leading "$", "%" or "@" is dropped, so "$x" becomes "x" and a name of just "$" becomes
// empty; with a null owner or name the name stays empty.
UIControl::UIControl(Variable* owner, int controlIndex, Script* owningScript)
    : variable(owner), index(controlIndex), script(owningScript) {
    if (owner != nullptr && owner->name != nullptr) {
        char const* text = owner->name;
        int length = owner->nameLength;
        if (length > 0 && (text[0] == '$' || text[0] == '%' || text[0] == '@')) {
            ++text;
            --length;
        }
        name.assign(text, size_t(length));
    }
}

// Detaching here clears the module's meterControl, so the module is not left pointing at a
// destroyed control.
UIControl::~UIControl() { setMeterModule(nullptr); }

// Reattaching the same module returns early and keeps the history; any real change, detaching
// included, zeroes the history first.
void UIControl::setMeterModule(Module* module) {
    if (meterModule == module)
        return;
    // The module's pointer is cleared only when it still names this control, since another control
    // may have taken the meter over.
    if (meterModule != nullptr && meterModule->meterControl == this)
        meterModule->meterControl = nullptr;
    std::fill(history.begin(), history.end(), 0.0);
    meterModule = module;
    if (module == nullptr)
        return;
    // A module has one meter: a control that showed it before lets go.
    if (auto* previous = dynamic_cast<UIControl*>(module->meterControl); previous != nullptr && previous != this)
        previous->meterModule = nullptr;
    module->meterControl = this;
}

void UIControl::meteredModuleDestroyed(Module* module) {
    if (meterModule == module)
        meterModule = nullptr;
}

// The history length is never changed here, so an empty history ignores meter values; otherwise it
// shifts, e.g. [1,2,3] with value 4 becomes [2,3,4].
void UIControl::meterValue(float value) {
    if (history.empty())
        return;
    // Oldest first: the newest value goes to the end.
    std::move(history.begin() + 1, history.end(), history.begin());
    history.back() = value;
    meterUpdated();
}

// Maps minimum to 0 and maximum to 1, e.g. range 0..200 and value 50 gives 0.25; values outside
// the range land outside 0..1, and an empty range returns 0 rather than dividing by zero.
double UIControl::normalizedFor(int32_t value) const {
    if (maximum == minimum)
        return 0.0;
    return (double(value) - double(minimum)) / (double(maximum) - double(minimum));
}

void UIControl::valueStored(int32_t previous, int32_t value) {
    if (previous == value)
        return;
    normalized = normalizedFor(value);
    meterUpdated();
}

// With no owning script only the counter moves.
void UIControl::meterUpdated() {
    updateCounter.fetch_add(1, std::memory_order_relaxed);
    if (script != nullptr)
        script->controlChanged(index);
}

}  // namespace tarvo
