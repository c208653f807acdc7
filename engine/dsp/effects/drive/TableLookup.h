#pragma once
// Linear interpolation in a table of `size` points at a fractional position.
// The position is clamped to 0…size − 1 in floating point (NaN reads the
// first point) and the base index kept one below the last point, so the top
// of the range reads the last point itself and never the one past it.
//
// Threads: pure function.

#include <cmath>

namespace tarvo {

inline float lookupLinear(float const* table, int size, float position) {
    float const p = std::fmin(std::fmax(position, 0.0f), float(size - 1));
    int const base = int(std::fmin(p, float(size - 2)));
    float const t = p - float(base);
    return table[base] + (table[base + 1] - table[base]) * t;
}

}  // namespace tarvo
