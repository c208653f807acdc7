#pragma once
// Implementations of the built-in functions, referenced by the function table.
// Each follows the calling convention of BuiltinImplementation (ScriptTables.h).

namespace tarvo {

class VM;

// Names accepted without effect: they take their arguments off the stack and
// give 0 (or an empty text) when they have a result.
void builtinNoEffect(VM* vm, int& top);
// Built-ins whose behaviour lives in the event layer, the voice engine or the
// controls. Until those are attached they behave like builtinNoEffect.

void builtinAbs(VM* vm, int& top);
void builtinInc(VM* vm, int& top);
void builtinDec(VM* vm, int& top);
void builtinShiftLeft(VM* vm, int& top);
void builtinShiftRight(VM* vm, int& top);
void builtinMsb(VM* vm, int& top);
void builtinLsb(VM* vm, int& top);
void builtinRandom(VM* vm, int& top);
void builtinInRange(VM* vm, int& top);
void builtinArrayCopy(VM* vm, int& top);
void builtinArrayEqual(VM* vm, int& top);
void builtinSearch(VM* vm, int& top);
void builtinNumElements(VM* vm, int& top);
void builtinSort(VM* vm, int& top);
void builtinMessage(VM* vm, int& top);
void builtinByMarks(VM* vm, int& top);
void builtinWait(VM* vm, int& top);
void builtinWaitTicks(VM* vm, int& top);
void builtinMicrosecondsToTicks(VM* vm, int& top);
void builtinTicksToMicroseconds(VM* vm, int& top);

}  // namespace tarvo
