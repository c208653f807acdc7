#include "engine/script/UIControl.h"

#include "engine/script/Script.h"
#include "engine/script/Variable.h"

namespace tarvo {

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

void UIControl::meterUpdated() {
    updateCounter.fetch_add(1, std::memory_order_relaxed);
    if (script != nullptr)
        script->controlChanged(index);
}

}  // namespace tarvo
