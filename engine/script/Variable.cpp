/*
 * Gives a script variable its storage: integer and string arrays live in owned buffers that are
 * reused when an array is declared again with the same element count, and string elements are
 * filled through copyScriptString with its length limit and its literal quote rule. A failed
 * allocation leaves the previous buffer, kind and count as they were.
 */
#include "engine/script/Variable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/script/UIControl.h"

namespace tarvo {
namespace {

// Null when the memory cannot be had. Plain new[] (not the nothrow form) so
// that hosts and tests that replace the allocation functions see every
// allocation through the same pair.
template <class T>
T* tryAllocate(size_t count) {
    try {
        return new T[count];
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

}  // namespace

Variable::~Variable() {
    delete control;
}

// A null text yields an empty element. With literal, a backslash before a quote becomes the quote
// and any other backslash is kept. Example: a\"b"c gives a"b and returns 3.
int copyScriptString(char* element, char const* text, bool literal) {
    int length = 0;
    if (text != nullptr) {
        for (int i = 0; text[i] != 0 && length < SCRIPT_MAX_STRING_LENGTH; ++i) {
            char c = text[i];
            if (literal) {
                if (c == '"')
                    break;
                if (c == '\\' && text[i + 1] == '"') {
                    c = '"';
                    ++i;
                }
            }
            element[length++] = c;
        }
    }
    element[length] = 0;
    return length;
}

int64_t Variable::allocArray(int elements) {
    elements = std::clamp(elements, 0, SCRIPT_MAX_ARRAY_ELEMENTS);
    if (isString()) {
        int const slots = std::max(elements, 1);
        // Declaring an array again reuses storage of the same size.
        if (!(stringStorage_ && std::max(count, 1) == slots)) {
            char* memory = tryAllocate<char>(size_t(slots) * SCRIPT_STRING_BYTES);
            if (memory == nullptr)
                return -1;
            stringStorage_.reset(memory);
        }
        // Zeroed even when the buffer is reused, so a redeclared array starts empty.
        std::memset(stringStorage_.get(), 0, size_t(slots) * SCRIPT_STRING_BYTES);
        strings = stringStorage_.get();
        kind = elements == 0 ? String : StringArray;
        count = elements;
        return int64_t(slots) * SCRIPT_STRING_BYTES;
    }
    // One spare element keeps `ints` valid for an empty array.
    int const slots = elements + 1;
    // A scalar integer has count 0 and no buffer, so it allocates here. An array of 0 elements
    // still gets a one-element buffer, and the call returns 4 bytes.
    if (!(intStorage_ && count + 1 == slots)) {
        int32_t* memory = tryAllocate<int32_t>(size_t(slots));
        if (memory == nullptr)
            return -1;
        intStorage_.reset(memory);
    }
    std::fill_n(intStorage_.get(), slots, 0);
    ints = intStorage_.get();
    kind = IntegerArray;
    count = elements;
    return int64_t(slots) * int64_t(sizeof(int32_t));
}

void Variable::makeString() {
    // The () zeroes the element, so it reads as an empty string.
    stringStorage_.reset(new char[SCRIPT_STRING_BYTES]());
    strings = stringStorage_.get();
    kind = String;
    count = 0;
}

char* Variable::getString(int index) {
    if (!isString() || strings == nullptr || index < 0 || index >= std::max(count, 1))
        return nullptr;
    // A scalar string answers only index 0.
    if (kind == String && index != 0)
        return nullptr;
    return strings + size_t(index) * SCRIPT_STRING_BYTES;
}

void Variable::setString(char const* text, int index, bool literal) {
    char* element = getString(index);
    if (element != nullptr)
        copyScriptString(element, text, literal);
}

}  // namespace tarvo
