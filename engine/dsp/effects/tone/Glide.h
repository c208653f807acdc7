#pragma once
// The once-per-block smoother of the tone effects: at the start of a block of
// n samples current += (target - current) * n * 60 * T, snapping to the target
// once within 0.0001. Filters that recompute coefficients per block use it for
// values whose per-sample ramp would cost a coefficient update per sample.
//
// Threads: owned by one effect, audio thread.

#include <algorithm>
#include <cmath>

namespace tarvo {

struct Glide {
    static constexpr float SnapDistance = 0.0001f;

    float current = 0.0f;
    float target = 0.0f;

    // amount = n * 60 * T. Returns whether the value moved.
    bool move(float amount) {
        float const before = current;
        if (std::fabs(target - current) < SnapDistance)
            current = target;
        else
            current += (target - current) * std::min(amount, 1.0f);
        if (std::fabs(target - current) < SnapDistance)
            current = target;
        return current != before;
    }
    void jump() { current = target; }
    bool settled() const { return current == target; }
};

}  // namespace tarvo
