#pragma once
// Argument access for built-in implementations: the arguments of a call with
// n arguments sit in stack slots top - n + 1 .. top; the result goes into the
// lowest argument slot (or the slot above top for a call without arguments).

#include <cstdint>

#include "engine/script/ScriptInterface.h"
#include "engine/script/VM.h"

namespace tarvo {

class BuiltinArgs {
public:
    BuiltinArgs(VM* vm, int& top, int arguments) : vm_(vm), top_(top), arguments_(arguments), base_(top - arguments + 1) {}

    int32_t integer(int k) const { return vm_->slot(base_ + k).value; }
    Variable* variable(int k) const { return vm_->slot(base_ + k).ref; }
    int element(int k) const { return vm_->slot(base_ + k).index; }
    bool isString(int k) const { return vm_->isString(base_ + k); }
    char const* text(int k) const { return vm_->text(base_ + k); }
    // The integer array an argument refers to, or null.
    Variable* intArray(int k) const {
        Variable* v = variable(k);
        return v != nullptr && v->kind == Variable::IntegerArray ? v : nullptr;
    }
    ScriptInterface* names() const { return vm_->interface(); }
    VM* vm() const { return vm_; }

    void none() { top_ = base_ - 1; }
    void result(int32_t value) {
        int const slot = arguments_ == 0 ? top_ + 1 : base_;
        vm_->setInt(slot, value);
        top_ = slot;
    }
    // Read every argument first: the buffer may be an argument's.
    char* textResult() {
        int const slot = arguments_ == 0 ? top_ + 1 : base_;
        top_ = slot;
        return vm_->setStringResult(slot);
    }

private:
    VM* vm_;
    int& top_;
    int arguments_;
    int base_;
};

}  // namespace tarvo
