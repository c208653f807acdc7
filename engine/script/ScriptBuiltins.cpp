// The built-ins that need nothing but the VM and its variables: arithmetic,
// arrays, messages, waits. Built-ins never raise errors: what they cannot use
// they ignore, giving 0 or -1 as documented per function.
#include "engine/script/ScriptBuiltins.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/model/StringUtils.h"
#include "engine/model/TextSink.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptInterface.h"
#include "engine/voice/Instrument.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"
#include "engine/script/VM.h"

namespace tarvo {
namespace {

// Microseconds per tick at one beat per second: 10^6 / 960.
constexpr double MICROSECONDS_PER_TICK = 1000000.0 / 960.0;

int32_t intArg(VM* vm, int slot) {
    return vm->slot(slot).value;
}

// The integer array a slot refers to, or null.
Variable* intArrayArg(VM* vm, int slot) {
    Variable* variable = vm->slot(slot).ref;
    return variable != nullptr && variable->kind == Variable::IntegerArray ? variable : nullptr;
}

void returnInt(VM* vm, int& top, int arguments, int32_t value) {
    int const result = arguments == 0 ? top + 1 : top - arguments + 1;
    vm->setInt(result, value);
    top = result;
}

double beatsPerSecond(VM* vm) {
    ScriptInterface const* names = vm->interface();
    return names != nullptr && names->beatsPerSecond() > 0.0 ? names->beatsPerSecond() : 2.0;
}

int32_t clampToInt(double value) {
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return int32_t(value);
}

void step(VM* vm, int& top, bool up) {
    StackSlot const& target = vm->slot(top);
    --top;
    Variable* variable = target.ref;
    if (variable == nullptr || variable->isConst)
        return;
    if (int32_t* element = variable->intAt(target.index)) {
        int32_t const previous = *element;
        *element = up ? scriptAdd(previous, 1) : scriptSub(previous, 1);
        if (variable->control != nullptr)
            variable->control->valueStored(previous, *element);
    }
}

}  // namespace

void builtinNoEffect(VM* vm, int& top) {
    ScriptFunction const* function = vm->currentFunction();
    int const arguments = function != nullptr ? function->stackArguments() : 0;
    if (function == nullptr || !function->returnsValue()) {
        top -= arguments;
        return;
    }
    int const result = arguments == 0 ? top + 1 : top - arguments + 1;
    if (function->signature[0] == 's')
        vm->setStringResult(result);
    else
        vm->setInt(result, 0);
    top = result;
}

void builtinAbs(VM* vm, int& top) {
    returnInt(vm, top, 1, scriptAbs(intArg(vm, top)));
}

void builtinInc(VM* vm, int& top) {
    step(vm, top, true);
}

void builtinDec(VM* vm, int& top) {
    step(vm, top, false);
}

void builtinShiftLeft(VM* vm, int& top) {
    returnInt(vm, top, 2, scriptShl(intArg(vm, top - 1), intArg(vm, top)));
}

void builtinShiftRight(VM* vm, int& top) {
    returnInt(vm, top, 2, scriptShr(intArg(vm, top - 1), intArg(vm, top)));
}

void builtinMsb(VM* vm, int& top) {
    returnInt(vm, top, 1, intArg(vm, top) >> 7);
}

void builtinLsb(VM* vm, int& top) {
    returnInt(vm, top, 1, intArg(vm, top) & 127);
}

// 31 random bits from the running instrument's generator (seedable, no lock);
// a script compiled and run without an instrument uses a generator of its
// thread instead.
uint32_t random31(VM* vm) {
    if (ScriptInterface* names = vm->interface())
        if (Instrument* instrument = names->instrument())
            return instrument->nextRandom() & 0x7FFFFFFFu;
    thread_local uint64_t state = 0x9E3779B97F4A7C15ull;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 33);
}

// min + (r mod (max - min + 1)); the range is computed in 64 bits so that
// random(INT_MIN, INT_MAX) is defined, and r has 62 bits so that every value
// of a range wider than 2^31 can come up.
void builtinRandom(VM* vm, int& top) {
    int32_t const low = intArg(vm, top - 1);
    int32_t const high = intArg(vm, top);
    int32_t result = low;
    if (low < high) {
        int64_t const range = int64_t(high) - int64_t(low) + 1;
        uint64_t const r = (uint64_t(random31(vm)) << 31) | random31(vm);
        result = int32_t(int64_t(low) + int64_t(r % uint64_t(range)));
    }
    returnInt(vm, top, 2, result);
}

void builtinInRange(VM* vm, int& top) {
    int32_t const x = intArg(vm, top - 2);
    returnInt(vm, top, 3, (intArg(vm, top - 1) <= x && x <= intArg(vm, top)) ? 1 : 0);
}

// array_copy(source, destination): only into integer arrays. A source array is
// copied element by element, as far as both reach; any other source fills the
// destination with its integer value.
void builtinArrayCopy(VM* vm, int& top) {
    Variable* source = intArrayArg(vm, top - 1);
    Variable* destination = intArrayArg(vm, top);
    int32_t const fill = intArg(vm, top - 1);
    top -= 2;
    if (destination == nullptr || destination->isConst || !vm->chargeWork(destination->count))
        return;
    if (source != nullptr) {
        int const n = std::min(source->count, destination->count);
        std::copy_n(source->ints, n, destination->ints);
    } else {
        std::fill_n(destination->ints, destination->count, fill);
    }
}

void builtinArrayEqual(VM* vm, int& top) {
    Variable* a = intArrayArg(vm, top - 1);
    Variable* b = intArrayArg(vm, top);
    bool equal = false;
    if (a != nullptr && b != nullptr && a->count == b->count && vm->chargeWork(a->count))
        equal = std::equal(a->ints, a->ints + a->count, b->ints);
    returnInt(vm, top, 2, equal ? 1 : 0);
}

void builtinSearch(VM* vm, int& top) {
    Variable* array = intArrayArg(vm, top - 1);
    int32_t const wanted = intArg(vm, top);
    int32_t found = -1;
    if (array != nullptr && vm->chargeWork(array->count)) {
        int32_t const* begin = array->ints;
        int32_t const* end = begin + array->count;
        int32_t const* at = std::find(begin, end, wanted);
        if (at != end)
            found = int32_t(at - array->ints);
    }
    returnInt(vm, top, 2, found);
}

void builtinNumElements(VM* vm, int& top) {
    Variable const* variable = vm->slot(top).ref;
    returnInt(vm, top, 1, variable != nullptr && variable->isArray() ? variable->count : 0);
}

// Integer sorting has one correct result, so any algorithm does; std::sort is
// introspective (its recursion depth is bounded by 2 log n, also on sorted
// input) and allocates nothing. The work charged is n log n.
void builtinSort(VM* vm, int& top) {
    Variable* array = intArrayArg(vm, top - 1);
    bool const descending = intArg(vm, top) != 0;
    top -= 2;
    if (array == nullptr || array->isConst || array->count < 2)
        return;
    int64_t const n = array->count;
    if (!vm->chargeWork(n * int64_t(std::bit_width(uint64_t(n)))))
        return;
    if (descending)
        std::sort(array->ints, array->ints + n, std::greater<int32_t>());
    else
        std::sort(array->ints, array->ints + n);
    if (array->control != nullptr)
        array->control->meterUpdated();
}

// message(text) and print(text); the compiler passes the statement's line last.
void builtinMessage(VM* vm, int& top) {
    int const line = intArg(vm, top);
    char const* text = vm->text(top - 1);
    char* status = vm->statusText();
    StringUtils::print(status, text, SCRIPT_STRING_BYTES - 1);
    if (status[0] == 0)
        ;
    else if (ScriptInterface* names = vm->interface())
        names->print(status, line);
    else
        debugText(status, line);
    top -= 2;
}

void builtinByMarks(VM* vm, int& top) {
    returnInt(vm, top, 1, scriptNeg(intArg(vm, top)));
}

// wait(microseconds): pauses only for a time above 0.
void builtinWait(VM* vm, int& top) {
    int32_t const microseconds = intArg(vm, top);
    top = microseconds > 0 ? -microseconds : top - 1;
}

void builtinWaitTicks(VM* vm, int& top) {
    double const microseconds = double(intArg(vm, top)) * MICROSECONDS_PER_TICK / beatsPerSecond(vm);
    top = microseconds >= 1.0 ? -clampToInt(microseconds) : top - 1;
}

void builtinMicrosecondsToTicks(VM* vm, int& top) {
    returnInt(vm, top, 1, clampToInt(double(intArg(vm, top)) * 0.00096 * beatsPerSecond(vm)));
}

void builtinTicksToMicroseconds(VM* vm, int& top) {
    returnInt(vm, top, 1, clampToInt(double(intArg(vm, top)) * MICROSECONDS_PER_TICK / beatsPerSecond(vm)));
}

}  // namespace tarvo
