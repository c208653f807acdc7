/*
 * Maps callback header names to callback types and types to printed names, and resets a compiled
 * script for reuse.
 */
#include "engine/script/CompiledScript.h"

#include <cstring>

namespace tarvo {
namespace {

struct CallbackName {
    char const* header;  // the name after "on"
    int type;
};

// Both "listener" and "transport" name type 4.
constexpr CallbackName CALLBACK_HEADERS[] = {
    {"init", 0}, {"note", 1}, {"release", 2}, {"controller", 3}, {"listener", 4}, {"transport", 4},
    {"rpn", 5}, {"nrpn", 6}, {"pgs_changed", 7}, {"io_changed", 8}, {"mapping_changed", 9}, {"poly_at", 10},
};

constexpr char const* PRINTED_NAMES[SCRIPT_CALLBACK_TYPES] = {
    "on init", "on note", "on release", "on controller", "on listener", "on rpn",
    "on nrpn", "on pgs", "on io", "on ui", "", "",
};

}  // namespace

void CompiledScript::clear() {
    program.clear();
    execution.clear();
    // An entry of 0 means no callback, since position 0 never holds code.
    for (int& entry : callbackEntries)
        entry = 0;
    controls.clear();
    variables.reset();
    variableCount = 0;
    errorPosition = -1;
    arrayBytes = 0;
    source.clear();
}

int callbackTypeOf(char const* name, int length) {
    // Lengths must match exactly, so a header "no" or "notes" does not find "note".
    for (CallbackName const& entry : CALLBACK_HEADERS)
        if (int(std::strlen(entry.header)) == length && std::strncmp(entry.header, name, size_t(length)) == 0)
            return entry.type;
    return -1;
}

char const* callbackName(int type) {
    return type >= 0 && type < SCRIPT_CALLBACK_TYPES ? PRINTED_NAMES[type] : "";
}

}  // namespace tarvo
