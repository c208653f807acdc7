#pragma once
// A parameter that must not jump (makeup gain, ratio exponent, knee, mix, band
// gains): a current value that moves towards its target by a per-sample step
// fixed at the start of each block, (target - current) * 60 * T, so each
// 64-sample block covers about 8.7 % of the remaining way at 44.1 kHz.
//
// Threads: owned by one effect, audio thread.

#include <cmath>

namespace tarvo {

struct Ramp {
    static constexpr float SnapDistance = 0.0001f;

    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;

    // rate = 60 * seconds per sample; snap jumps to the target (first block).
    void beginBlock(float rate, bool snap) {
        if (snap || std::fabs(target - current) < SnapDistance) {
            current = target;
            step = 0.0f;
        } else {
            step = (target - current) * rate;
        }
    }
    float next() {
        current += step;
        return current;
    }
};

}  // namespace tarvo
