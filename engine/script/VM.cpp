/*
 * Runs a compiled script's bytecode on a fixed array of StackSlots, starting at a given position
 * and ending at END, at an error, or when a built-in asks to wait. When the program carries an
 * execution form with one step per instruction, execute reads fused steps that each stand for a
 * run of several instructions and chains between them through a table of label addresses; any step
 * whose stack guard fails runs the plain instruction at its position instead. Strings produced on
 * the stack live in stackStrings_, one buffer per slot, and a slot is a string by pointing its ref
 * there or at a string variable. Jump and work counts sit in locals during the loop and go back to
 * the members on return; run resets them, resume carries them on.
 */
#include "engine/script/VM.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/model/StringUtils.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptTables.h"
#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// The first byte of the text as an unsigned value from 0 to 255 (for example 65 for "A"), or 0 for
// a null pointer; this is the numeric value a string variable or element has on the stack.
int32_t firstCharacter(char const* text) {
    return text != nullptr ? int32_t(static_cast<unsigned char>(text[0])) : 0;
}

// Decimal text of a 32-bit value; -2147483648 is written in full.
void writeDecimal(char* out, int32_t value) {
    // The cast to long makes the argument match %ld on every platform; snprintf never writes more
    // than SCRIPT_STRING_BYTES bytes, terminator included.
    std::snprintf(out, SCRIPT_STRING_BYTES, "%ld", long(value));
}

}  // namespace

// The stack string array has one element per stack slot, so slot i's own buffer is at strings + i
// * SCRIPT_STRING_BYTES, the arithmetic stringize, setStringResult and concatenate rely on;
// status_ starts on the fallback buffer so fail can write before setStatusText is called.
VM::VM() {
    stackStrings_.kind = Variable::StringArray;
    stackStrings_.allocArray(SCRIPT_STACK_SLOTS);
    status_ = fallbackStatus_;
}

// Returns -1 so that execute can end with `return fail(...)`; the message length is bounded one
// byte below the buffer size.
int VM::fail(char const* message) {
    StringUtils::print(status_, message, SCRIPT_STRING_BYTES - 1);
    return -1;
}

// A slot that already refers to a string variable keeps pointing into that variable's element.
// Otherwise its value is written in decimal into the slot's own buffer and ref/index move there,
// while `value` is kept: slot 3 holding 42 becomes "42" in element 3, still valued 42.
void VM::stringize(int index) {
    StackSlot& slot = stack_[index];
    if (slot.ref != nullptr && slot.ref->isString())
        return;
    char* element = stackStrings_.strings + size_t(index) * SCRIPT_STRING_BYTES;
    writeDecimal(element, slot.value);
    slot.ref = &stackStrings_;
    slot.index = index;
}

// The pointer goes into the referenced variable or the slot's stack string and stays valid only
// until that element is written again; a null element reads as "".
char const* VM::text(int index) {
    stringize(index);
    char const* element = stack_[index].ref->getString(stack_[index].index);
    return element != nullptr ? element : "";
}

// Makes the slot an empty string valued 0 that refers to its own buffer, so a built-in's text and
// later text() calls on this slot read the same bytes.
char* VM::setStringResult(int index) {
    char* element = stackStrings_.strings + size_t(index) * SCRIPT_STRING_BYTES;
    element[0] = 0;
    stack_[index] = {0, index, &stackStrings_};
    return element;
}

// The upper slot's text is fetched first, stringizing it into its own buffer if needed. The lower
// slot is then stringized; if it refers to some variable's string, that text is copied into the
// lower slot's own buffer so appending never changes the variable. For example 12 and "ab" give
// "12ab" in the lower slot's buffer.
void VM::concatenate(int index) {
    char const* upper = text(index + 1);
    char* own = stackStrings_.strings + size_t(index) * SCRIPT_STRING_BYTES;
    StackSlot& lower = stack_[index];
    stringize(index);
    // Already the slot's own buffer: the text is there and needs no copy onto itself.
    if (!(lower.ref == &stackStrings_ && lower.index == index)) {
        char const* lowerText = lower.ref->getString(lower.index);
        copyScriptString(own, lowerText != nullptr ? lowerText : "", false);
    }
    size_t length = std::strlen(own);
    // Characters beyond SCRIPT_MAX_STRING_LENGTH are dropped, and the terminator is written at the
    // final length.
    for (size_t i = 0; upper[i] != 0 && length < size_t(SCRIPT_MAX_STRING_LENGTH); ++i)
        own[length++] = upper[i];
    own[length] = 0;
    // A computed string is valued 0, like a literal.
    lower = {0, index, &stackStrings_};
}

// Once the budget is passed, workExceeded_ stays set until the next run resets it, so every later
// call in the run returns false. execute keeps its count in a local, so it copies it into work_
// before calling code that charges.
bool VM::chargeWork(int64_t units) {
    work_ += units;
    if (work_ > limits_.maxWorkPerRun)
        workExceeded_ = true;
    return !workExceeded_;
}

// The size is clamped to 0..SCRIPT_MAX_ARRAY_ELEMENTS (a negative size gives 0 elements) and
// charged as that many work units. The byte check uses an estimate, at least one string element or
// elements + 1 ints (10 ints estimate 44 bytes), against the program's running total; the total
// then grows by what allocArray reports. A false result with workExceeded_ set means the work
// budget, otherwise memory.
bool VM::allocate(Variable* variable, int32_t size) {
    int const elements = std::clamp(size, 0, SCRIPT_MAX_ARRAY_ELEMENTS);
    if (!chargeWork(elements))
        return false;
    int64_t const bytes = variable->isString() ? int64_t(std::max(elements, 1)) * SCRIPT_STRING_BYTES
                                               : int64_t(elements + 1) * int64_t(sizeof(int32_t));
    if (program_ != nullptr && program_->arrayBytes + bytes > limits_.maxArrayBytes)
        return false;
    int64_t const held = variable->allocArray(elements);
    if (held < 0)
        return false;
    if (program_ != nullptr)
        program_->arrayBytes += held;
    return true;
}

// A fresh run: the jump and work budgets start from zero.
int VM::run(int position, int& wait) {
    jumps_ = 0;
    work_ = 0;
    workExceeded_ = false;
    return execute(position, wait);
}

// Continues with the counts left in jumps_ and work_ by the previous run.
int VM::resume(int position, int& wait) {
    return execute(position, wait);
}

int VM::execute(int position, int& wait) {
    // Cleared so that only a waiting built-in call returns a nonzero wait.
    wait = 0;
    // Position 0 is never a valid start, and every position must be inside the program.
    if (program_ == nullptr || position < 1 || position >= int(program_->program.size()))
        return fail("Illegal instruction");
    Instruction const* const code = program_->program.data();
    ExecutionStep const* const steps = program_->execution.data();
    // The fused form is used only when it has exactly one step per instruction, so the same pc
    // indexes both arrays and a fused step can fall back to code[pc].
    bool const fused = program_->execution.size() == program_->program.size();
    int const size = int(program_->program.size());
    StackSlot* const s = stack_;
    int top = 0;
    int pc = position;
    // Work is charged per straight-line segment when a jump is taken: with segmentStart at 10 and
    // a jump taken at 14, five units are charged.
    int segmentStart = pc;  // first instruction since the last taken jump
    int64_t const maxWork = limits_.maxWorkPerRun;
    // The run's jump and work counts live in locals (registers) while the loop
    // runs: element stores through an int32_t pointer could alias the members
    // and force a reload after every store. They go back to the members on
    // every return and around the calls that charge work themselves.
    struct Counts {
        // Only the destructor writes jumps back, since built-ins never take jumps; work is also
        // synced by TO_MEMBERS and FROM_MEMBERS because allocate, chargeWork and built-ins add to
        // work_ directly.
        VM& vm;
        int jumps;
        int64_t work;
        ~Counts() {
            vm.jumps_ = jumps;
            vm.work_ = work;
        }
    } counts{*this, jumps_, work_};
#define TO_MEMBERS() work_ = counts.work;
#define FROM_MEMBERS() counts.work = work_;
// A taken jump from `pc` to `target`: the jump limit, then the work of the
// instructions since the last taken jump.
#define TAKE_JUMP(target)                               \
    {                                                   \
        if (counts.jumps >= SCRIPT_MAX_JUMPS)           \
            return fail("Infinite loop?");              \
        ++counts.jumps;                                 \
        counts.work += pc - segmentStart + 1;           \
        if (counts.work > maxWork)                      \
            return fail("Script ran too long");         \
        pc = segmentStart = (target);                   \
    }

// Every push checks the one stack bound.
#define PUSH_CHECK()                          \
    if (top >= SCRIPT_MAX_STACK_VALUES)       \
        return fail("Stack overflow");
// top counts the values on the stack: it starts at 0 and every push increments it before writing,
// so slot 0 is never used and n values need top >= n.
#define POP_CHECK(n)                          \
    if (top < (n))                            \
        return fail("Stack underflow");

    // Threaded dispatch: each hot step ends with its own indirect jump to the
    // next step's handler (better predicted than one shared jump); every other
    // value goes through the switch.
#define D &&dispatch
// Uses the labels-as-values extension of GCC and Clang; entries 0 to 63 all lead to the switch,
// the rest go to the fused handlers in Fused order.
#define D8 D, D, D, D, D, D, D, D
    static void* const handlers[int(Fused::End)] = {
        D8, D8, D8, D8, D8, D8, D8, D8,  // 0..63: the opcodes
        &&pushIntVariable, &&binaryWithConstant, &&binaryAndStore, &&compareAndJump, &&addToVariable,
        &&jumpToCompare, &&pushVariableWithConstants, &&indexFromVariable, &&storeElementFromVariables,
        &&accumulateElement, &&updateWithConstants, &&countedLoop,
        &&addAndJumpToCompare, &&incrementVariable, &&pushVariableWithTwoConstants, &&updateWithTwoConstants,
    };
#undef D8
#undef D
    // Pins the table layout: fused values start right after the 64 switch entries and there are
    // exactly 16 of them.
    static_assert(int(Fused::PushIntVariable) == 64 && int(Fused::End) == 80);
// Only fused steps use this: the execution form exists whenever they run.
#define NEXT_STEP()                   \
    {                                 \
        op = steps[pc].op;            \
        goto* handlers[op];           \
    }

    // Declared outside the loop so that NEXT_STEP and runOriginal can set it before jumping to
    // dispatch.
    int op = 0;
    for (;;) {
        // A fused step's op may itself be a plain opcode below 64, which the switch handles like
        // the original instruction.
        op = fused ? steps[pc].op : int(code[pc].op);
    dispatch:
        switch (op) {
        // Unary results replace the top slot in place and drop its ref, so the result is always a
        // plain integer even when the operand was a string.
        case int(Opcode::Not): POP_CHECK(1) s[top] = {s[top].value == 0 ? 1 : 0, 0, nullptr}; break;
        case int(Opcode::BitNot): POP_CHECK(1) s[top] = {~s[top].value, 0, nullptr}; break;
        case int(Opcode::Neg): POP_CHECK(1) s[top] = {scriptNeg(s[top].value), 0, nullptr}; break;
        case int(Opcode::Abs): POP_CHECK(1) s[top] = {scriptAbs(s[top].value), 0, nullptr}; break;

// a is the lower (left) operand and b the top; the result replaces the lower slot, so pushing 7
// and 2 and then Sub leaves 5.
#define BINARY(expression)                                   \
    {                                                        \
        POP_CHECK(2)                                         \
        int32_t const a = s[top - 1].value, b = s[top].value; \
        --top;                                               \
        s[top] = {(expression), 0, nullptr};                 \
        break;                                               \
    }
        case int(Opcode::Mul): BINARY(scriptMul(a, b))
        case int(Opcode::Div): BINARY(scriptDiv(a, b))
        case int(Opcode::Mod): BINARY(scriptMod(a, b))
        case int(Opcode::Add): BINARY(scriptAdd(a, b))
        case int(Opcode::Sub): BINARY(scriptSub(a, b))
        case int(Opcode::Shl): BINARY(scriptShl(a, b))
        case int(Opcode::Shr): BINARY(scriptShr(a, b))
        case int(Opcode::Eq): BINARY(a == b ? 1 : 0)
        case int(Opcode::Less): BINARY(a < b ? 1 : 0)
        case int(Opcode::Greater): BINARY(a > b ? 1 : 0)
        case int(Opcode::NotEq): BINARY(a != b ? 1 : 0)
        case int(Opcode::GreaterEq): BINARY(a >= b ? 1 : 0)
        case int(Opcode::LessEq): BINARY(a <= b ? 1 : 0)
        case int(Opcode::And): BINARY((a != 0 && b != 0) ? 1 : 0)
        case int(Opcode::Or): BINARY((a != 0 || b != 0) ? 1 : 0)
        case int(Opcode::BitAnd): BINARY(a & b)
        case int(Opcode::BitOr): BINARY(a | b)
#undef BINARY

        case int(Opcode::Concat):
            // The result stays in the lower slot, which ends as a string in its own buffer.
            POP_CHECK(2)
            concatenate(top - 1);
            --top;
            break;

        case int(Opcode::Dec):
        case int(Opcode::Inc): {
            // A const variable is left unchanged without an error; when intAt(0) gives no element
            // nothing happens either, and the control hears of every change with the old and new
            // value.
            Variable* variable = code[pc].variable;
            if (variable->isConst)
                break;
            if (int32_t* element = variable->intAt(0)) {
                int32_t const previous = *element;
                *element = code[pc].op == Opcode::Inc ? scriptAdd(previous, 1) : scriptSub(previous, 1);
                if (variable->control != nullptr)
                    variable->control->valueStored(previous, *element);
            }
            break;
        }

        // The popped size goes to allocate; work is synced around the call because allocate
        // charges work itself.
        case int(Opcode::Alloc):
            POP_CHECK(1)
            TO_MEMBERS()
            if (!allocate(code[pc].variable, s[top].value))
                return fail(workExceeded_ ? "Script ran too long" : "Not enough memory");
            FROM_MEMBERS()
            --top;
            break;

        case int(Opcode::Append):
        case int(Opcode::AppendConst): {
            // The list slot carries the variable being initialized in ref and the count of
            // initializers so far in index. Append takes the value from the top of the stack,
            // AppendConst from the instruction: with the list at slot 1 holding a fill of 2,
            // Append writes element 2, makes the fill 3 and drops the value.
            int list = top;
            StackSlot value{code[pc].value, 0, nullptr};
            if (code[pc].op == Opcode::Append) {
                POP_CHECK(2)
                list = top - 1;
                value = s[top];
            } else {
                POP_CHECK(1)
            }
            Variable* variable = s[list].ref;
            int32_t& fill = s[list].index;
            // The fill cannot reach the variable's initializer capacity, and a slot without a
            // variable is an error too.
            if (variable == nullptr || fill >= variable->initializerCapacity())
                return fail("Too many intializers");
            if (variable->isString()) {
                s[top] = value;  // text() works on a slot
                variable->setString(text(top), fill, false);
            } else if (int32_t* element = variable->intAt(fill)) {
                *element = value.value;
            }
            // fill refers to the list slot's index, so the next Append continues after this
            // element.
            ++fill;
            top = list;
            break;
        }

        // Closes an initializer list: pops the list slot, rejects more initializers than elements,
        // and repeats the last given value over the remaining elements, so an array of 5 given 1
        // and 2 becomes 1, 2, 2, 2, 2. A list with no initializers leaves the array as it is.
        case int(Opcode::EndList): {
            POP_CHECK(1)
            Variable* variable = s[top].ref;
            int const fill = s[top].index;
            --top;
            if (variable == nullptr)
                break;
            int const count = variable->isArray() ? variable->count : 0;
            if (count != 0 && count < fill)
                return fail("Too many intializers");
            if (fill != 0 && fill < count) {
                // The repeated elements are charged one work unit each.
                TO_MEMBERS()
                if (!chargeWork(count - fill))
                    return fail("Script ran too long");
                FROM_MEMBERS()
                if (variable->isString()) {
                    char const* last = variable->getString(fill - 1);
                    for (int i = fill; i < count; ++i)
                        std::memcpy(variable->getString(i), last, SCRIPT_STRING_BYTES);
                } else {
                    std::fill(variable->ints + fill, variable->ints + count, variable->ints[fill - 1]);
                }
            }
            // The declared value becomes the control's default.
            if (UIControl* control = variable->control; control != nullptr && !variable->isString()) {
                // Taken from element 0 after the repeat, so a scalar or an array whose first
                // initializer is given sets the default.
                control->defaultValue = variable->ints[0];
                control->normalized = control->normalizedFor(variable->ints[0]);
            }
            break;
        }

        // The copy carries only the value, never the ref, so duplicating a string slot yields its
        // numeric value.
        case int(Opcode::Dup):
            POP_CHECK(1)
            PUSH_CHECK()
            ++top;
            s[top] = {s[top - 1].value, 0, nullptr};
            break;

        case int(Opcode::Pop):
            POP_CHECK(1)
            --top;
            break;

        // Pops the condition; a nonzero value goes on to the next instruction, zero takes the jump
        // below.
        case int(Opcode::JumpIfFalse):
            POP_CHECK(1)
            if (s[top--].value != 0)
                break;
            [[fallthrough]];
        case int(Opcode::Jump): {
            if (counts.jumps >= SCRIPT_MAX_JUMPS)
                return fail("Infinite loop?");
            // The stored value is one below the target position (a value of 9 jumps to 10), and
            // the target is checked against the program's range.
            int const target = code[pc].value + 1;
            if (target < 1 || target >= size)
                return fail("Illegal instruction");
            // continue skips the ++pc at the loop's end, so execution starts exactly at the
            // target.
            TAKE_JUMP(target)
            continue;
        }

        // The function reads its arguments from the top `arguments` slots; one with no arguments
        // that returns a value needs a free slot first. The implementation may move callTop: a
        // nonnegative result is the new top, a negative one asks to wait, so a callTop of -500
        // returns pc + 1 with wait 500 and the run resumes after the call.
        case int(Opcode::Call): {
            ScriptFunction const* function = code[pc].function;
            int const arguments = function->stackArguments();
            POP_CHECK(arguments)
            if (arguments == 0 && function->returnsValue()) {
                PUSH_CHECK()
            }
            // Set only for the duration of the call, so currentFunction() is null outside
            // built-ins.
            function_ = function;
            // A copy, so that `top` itself can stay in a register.
            int callTop = top;
            TO_MEMBERS()
            function->implementation(this, callTop);
            FROM_MEMBERS()
            top = callTop;
            function_ = nullptr;
            if (workExceeded_)
                return fail("Script ran too long");
            if (top < 0) {
                wait = -top;
                return pc + 1;
            }
            break;
        }

        // Instructions since the last taken jump are not charged here; 0 tells the caller the
        // script finished.
        case int(Opcode::End):
            wait = 0;
            return 0;

        case int(Opcode::PushInt):
            PUSH_CHECK()
            s[++top] = {code[pc].value, 0, nullptr};
            break;

        // The literal's text goes into the new slot's own buffer and the slot is valued 0.
        case int(Opcode::PushString): {
            PUSH_CHECK()
            ++top;
            char* element = setStringResult(top);
            copyScriptString(element, code[pc].text, true);
            break;
        }

        // The pushed value depends on the kind: the scalar, the first integer element (0 for an
        // empty array), or the first character of the first string. The ref keeps the variable, so
        // a string variable stays a string and built-ins can be given the variable itself.
        case int(Opcode::PushVar): {
            PUSH_CHECK()
            Variable* variable = code[pc].variable;
            ++top;
            int32_t value;
            if (variable->kind == Variable::Integer)
                value = variable->scalar;
            else if (variable->kind == Variable::IntegerArray)
                value = variable->count > 0 ? variable->ints[0] : 0;
            else
                value = firstCharacter(variable->getString(0));
            s[top] = {value, 0, variable};
            break;
        }

        // Replaces the index on top with the element; index keeps the element number so text()
        // reads that string. An index outside the array, or a non-array variable, gives a plain 0.
        case int(Opcode::Index): {
            POP_CHECK(1)
            Variable* variable = code[pc].variable;
            int32_t const index = s[top].value;
            if (variable->isArray() && index >= 0 && index < variable->count) {
                int32_t const value = variable->kind == Variable::IntegerArray
                                          ? variable->ints[index]
                                          : firstCharacter(variable->getString(index));
                s[top] = {value, index, variable};
            } else {
                s[top] = {0, 0, nullptr};
            }
            break;
        }

        // A string variable takes the top slot's text, an integer slot being written in decimal
        // first; an integer variable takes the value and its control hears of the change.
        case int(Opcode::Store): {
            POP_CHECK(1)
            Variable* variable = code[pc].variable;
            if (variable->isString()) {
                variable->setString(text(top), 0, false);
            } else if (int32_t* element = variable->intAt(0)) {
                int32_t const previous = *element;
                *element = s[top].value;
                if (variable->control != nullptr)
                    variable->control->valueStored(previous, *element);
            }
            --top;
            break;
        }

        // The index lies below the value. An index outside the array stores nothing, but both
        // slots are still popped.
        case int(Opcode::StoreElement): {
            POP_CHECK(2)
            Variable* variable = code[pc].variable;
            int32_t const index = s[top - 1].value;
            if (variable->isArray() && index >= 0 && index < variable->count) {
                if (variable->isString()) {
                    variable->setString(text(top), index, false);
                } else {
                    variable->ints[index] = s[top].value;
                    if (variable->control != nullptr)
                        variable->control->meterUpdated();
                }
            }
            top -= 2;
            break;
        }

        // Pushes the scalar with the variable as ref, like PushVar on an integer, and covers one
        // instruction.
        case int(Fused::PushIntVariable):
        pushIntVariable:
            PUSH_CHECK()
            s[++top] = {steps[pc].variable->scalar, 0, steps[pc].variable};
            ++pc;
            NEXT_STEP()
        case int(Fused::BinaryWithConstant):
        // Applies the step's operator with its constant to the top value in place, covering two
        // instructions. The guard needs one value and room for the push of the instructions it
        // replaces; otherwise those run and report the error.
        binaryWithConstant: {
            if (top < 1 || top >= SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            bool folded = false;
            s[top] = {scriptFold(Opcode(steps[pc].binary), s[top].value, steps[pc].constant, folded), 0, nullptr};
            pc += 2;
            NEXT_STEP()
        }
        case int(Fused::BinaryAndStore):
        // Pops two values and stores the result in the scalar directly, covering two instructions.
        binaryAndStore: {
            if (top < 2)
                goto runOriginal;
            bool folded = false;
            steps[pc].variable->scalar = scriptFold(Opcode(steps[pc].binary), s[top - 1].value, s[top].value, folded);
            top -= 2;
            pc += 2;
            NEXT_STEP()
        }
// The guard leaves room for two values, so the fused step runs only where the instructions it
// replaces could not overflow; length is the number of instructions skipped.
#define ADD_TO_VARIABLE(length)                                          \
    {                                                                    \
        if (top + 2 > SCRIPT_MAX_STACK_VALUES)                           \
            goto runOriginal;                                            \
        Variable* variable = steps[pc].variable;                         \
        variable->scalar = scriptAdd(variable->scalar, steps[pc].constant); \
        pc += (length);                                                  \
        NEXT_STEP()                                                      \
    }
        case int(Fused::AddToVariable):
        addToVariable:
            ADD_TO_VARIABLE(4)
        case int(Fused::IncrementVariable):
        incrementVariable:
            ADD_TO_VARIABLE(1)
#undef ADD_TO_VARIABLE
        case int(Fused::CompareAndJump):
        // The unsigned subtraction turns the test into a range check: low <= x <= low + span. With
        // low 0 and span 9, x = 5 gives 5 <= 9, while x = -1 wraps to 4294967295 and fails; invert
        // flips the outcome.
        compareAndJump: {
            if (top + 2 > SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            ExecutionStep const& step = steps[pc];
            bool const holds = (uint32_t(step.variable->scalar) - step.low <= step.span) != step.invert;
            // The fixed lengths here and below keep the next position off the
            // chain of loads from one step to the next.
            pc += 3;  // the JUMP_IF_FALSE, with the condition already known
            // Holding skips the JUMP_IF_FALSE; otherwise its jump is taken with the same target
            // rule and limits as a plain Jump.
            if (holds) {
                ++pc;
                NEXT_STEP()
            }
            if (counts.jumps >= SCRIPT_MAX_JUMPS)
                return fail("Infinite loop?");
            int const target = code[pc].value + 1;
            if (target < 1 || target >= size)
                return fail("Illegal instruction");
            TAKE_JUMP(target)
            NEXT_STEP()
        }
        // The loop's increment, then its closing jump: pc is first set to that jump so the segment
        // charge counts through it, and constant2 holds the jump's target.
        case int(Fused::AddAndJumpToCompare):
        addAndJumpToCompare: {
            if (top + 2 > SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            ExecutionStep const& step = steps[pc];
            step.variable->scalar = scriptAdd(step.variable->scalar, step.constant);
            int const target = step.constant2;
            pc = step.next;
            TAKE_JUMP(target)
            goto compareAndJump;
        }
        // pc is at the closing jump itself, so the charge covers the loop body up to and including
        // it.
        case int(Fused::JumpToCompare):
        jumpToCompare: {
            // The closing JUMP of a loop, then its test (a CompareAndJump).
            TAKE_JUMP(steps[pc].next)
            goto compareAndJump;
        }
// Pushes the variable combined with one or two constants as a plain integer, covering three or
// five instructions.
#define PUSH_VARIABLE_WITH_CONSTANTS(two, length)                                              \
    {                                                                                          \
        if (top + 2 > SCRIPT_MAX_STACK_VALUES)                                                 \
            goto runOriginal;                                                                  \
        ExecutionStep const& step = steps[pc];                                                 \
        bool folded = false;                                                                   \
        int32_t value = scriptFold(Opcode(step.binary), step.variable->scalar, step.constant, folded); \
        if (two)                                                                               \
            value = scriptFold(Opcode(step.binary2), value, step.constant2, folded);           \
        s[++top] = {value, 0, nullptr};                                                        \
        pc += (length);                                                                        \
        NEXT_STEP()                                                                            \
    }
        case int(Fused::PushVariableWithConstants):
        pushVariableWithConstants:
            PUSH_VARIABLE_WITH_CONSTANTS(false, 3)
        case int(Fused::PushVariableWithTwoConstants):
        pushVariableWithTwoConstants:
            PUSH_VARIABLE_WITH_CONSTANTS(true, 5)
#undef PUSH_VARIABLE_WITH_CONSTANTS
        case int(Fused::IndexFromVariable):
        // Pushes array[variable] with the array as ref and the index kept, like Index; an index
        // outside the array gives a plain 0. Covers two instructions.
        indexFromVariable: {
            if (top + 1 > SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            ExecutionStep const& step = steps[pc];
            Variable* array = step.array;
            int32_t const index = step.variable->scalar;
            ++top;
            if (index >= 0 && index < array->count)
                s[top] = {array->ints[index], index, array};
            else
                s[top] = {0, 0, nullptr};
            pc += 2;
            NEXT_STEP()
        }
        case int(Fused::StoreElementFromVariables):
        // array[variable] = second, pushing nothing and covering three instructions; an index
        // outside the array stores nothing, and the control hears of every stored element.
        storeElementFromVariables: {
            if (top + 2 > SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            ExecutionStep const& step = steps[pc];
            Variable* array = step.array;
            int32_t const index = step.variable->scalar;
            if (index >= 0 && index < array->count) {
                array->ints[index] = step.second->scalar;
                if (array->control != nullptr)
                    array->control->meterUpdated();
            }
            pc += 3;
            NEXT_STEP()
        }
        case int(Fused::AccumulateElement):
        // variable = variable op array[second], an element outside the array counting as 0; covers
        // five instructions.
        accumulateElement: {
            if (top + 2 > SCRIPT_MAX_STACK_VALUES)
                goto runOriginal;
            ExecutionStep const& step = steps[pc];
            Variable* array = step.array;
            int32_t const index = step.second->scalar;
            int32_t const element = index >= 0 && index < array->count ? array->ints[index] : 0;
            bool folded = false;
            step.variable->scalar = scriptFold(Opcode(step.binary), step.variable->scalar, element, folded);
            pc += 5;
            NEXT_STEP()
        }
// variable = variable op3 ((second op constant) op2 constant2), the second operator skipped when
// two is false; covers six or eight instructions.
#define UPDATE_WITH_CONSTANTS(two, length)                                                       \
    {                                                                                            \
        if (top + 3 > SCRIPT_MAX_STACK_VALUES)                                                   \
            goto runOriginal;                                                                    \
        ExecutionStep const& step = steps[pc];                                                   \
        bool folded = false;                                                                     \
        int32_t value = scriptFold(Opcode(step.binary), step.second->scalar, step.constant, folded); \
        if (two)                                                                                 \
            value = scriptFold(Opcode(step.binary2), value, step.constant2, folded);             \
        step.variable->scalar = scriptFold(Opcode(step.binary3), step.variable->scalar, value, folded); \
        pc += (length);                                                                          \
        NEXT_STEP()                                                                              \
    }
        case int(Fused::UpdateWithConstants):
        updateWithConstants:
            UPDATE_WITH_CONSTANTS(false, 6)
        case int(Fused::UpdateWithTwoConstants):
        updateWithTwoConstants:
            UPDATE_WITH_CONSTANTS(true, 8)
#undef UPDATE_WITH_CONSTANTS
        case int(Fused::CountedLoop):
        // Takes the loop's closing jump to its test, then may run a batch of whole passes at once
        // before the test runs.
        countedLoop: {
            ExecutionStep const& step = steps[pc];
            TAKE_JUMP(step.next)
            // Now at the loop's test. The passes that follow are run here, as
            // many as keep the index inside the array and the jump and work
            // counts within their limits; each counts what its test, element
            // step, increment and closing jump count. What remains (the exit,
            // a pass outside the array, a limit) runs step by step.
            Variable* const index = step.variable;
            Variable* const array = step.array;
            int32_t const first = index->scalar;
            if (first >= 0 && first < step.constant && top + 2 <= SCRIPT_MAX_STACK_VALUES &&
                array->control == nullptr) {
                // passes is the smallest of the passes left to the bound, the elements left in the
                // array, the jumps left and the work left divided by the work per pass. With first
                // 2, bound 10, 8 elements and ample budget, passes is 6: elements 2 to 7 are done
                // and the index ends at 8.
                int64_t passes = int64_t(step.constant) - first;
                passes = std::min(passes, int64_t(array->count) - first);
                passes = std::min(passes, int64_t(SCRIPT_MAX_JUMPS - counts.jumps));
                passes = std::min(passes, (maxWork - counts.work) / step.constant2);
                if (passes > 0) {
                    int32_t* const elements = array->ints + first;
                    int const n = int(passes);
                    // step.binary picks the body: a store writes either the index itself (first +
                    // k) or the other variable's unchanging value, and anything else folds each
                    // element into step.second with binary2.
                    if (step.binary == int32_t(Fused::StoreElementFromVariables)) {
                        if (step.second == index) {
                            for (int k = 0; k < n; ++k)
                                elements[k] = first + k;
                        } else {
                            std::fill(elements, elements + n, step.second->scalar);
                        }
                    } else {
                        int32_t sum = step.second->scalar;
                        switch (Opcode(step.binary2)) {
                        case Opcode::Add: {
                            // Summing in unsigned arithmetic lets overflow wrap without undefined
                            // behaviour.
                            uint32_t total = uint32_t(sum);
                            for (int k = 0; k < n; ++k)
                                total += uint32_t(elements[k]);
                            sum = int32_t(total);
                            break;
                        }
                        case Opcode::Sub: {
                            uint32_t total = uint32_t(sum);
                            for (int k = 0; k < n; ++k)
                                total -= uint32_t(elements[k]);
                            sum = int32_t(total);
                            break;
                        }
                        default: {
                            bool folded = false;
                            for (int k = 0; k < n; ++k)
                                sum = scriptFold(Opcode(step.binary2), sum, elements[k], folded);
                            break;
                        }
                        }
                        step.second->scalar = sum;
                    }
                    // The index and counts advance as if each pass had taken its closing jump and
                    // run its constant2 instructions.
                    index->scalar = first + n;
                    counts.jumps += n;
                    counts.work += passes * step.constant2;
                }
            }
            // The test then runs on the new index value and decides between the exit and further
            // passes step by step.
            goto compareAndJump;
        }
        // Reached for a value with no case, including a plain opcode this switch does not handle.
        default: return fail("Illegal instruction");
        }
        // Only switch-handled instructions come here; taken jumps use continue, and fused steps
        // move pc themselves.
        ++pc;
        continue;
    runOriginal:
        // A fused step's guard failed (the stack is nearly full or too short):
        // run the original instruction at this position instead.
        op = int(code[pc].op);
        // code[pc] always holds a plain opcode, so the switch runs that one instruction, the ++pc
        // moves one position on, and the loop's top reads the next fused step again.
        goto dispatch;
    }
#undef NEXT_STEP
#undef TAKE_JUMP
#undef FROM_MEMBERS
#undef TO_MEMBERS
#undef PUSH_CHECK
#undef POP_CHECK
}

}  // namespace tarvo
