#pragma once
// The coefficient kit: one place for the small formulas that turn musical
// settings into filter and smoother coefficients, so every block computes them
// the same way.
//
// Threads: pure functions, any thread.

#include <cmath>

namespace tarvo {

// One-pole smoothing coefficient for a rate r per second at T seconds per
// sample: 1 - e^(-r*T). A state following y += (x - y) * coef reaches 1 - 1/e
// of a step after 1/r seconds.
inline float coef(double ratePerSecond, double samplePeriod) {
    return float(1.0 - std::exp(-ratePerSecond * samplePeriod));
}

// The same smoother after n samples of no input: what is left of a state is
// (1 - coef)^n. Used when a silent block is skipped in one go.
inline float decayOver(float coefficient, int n) {
    return std::pow(1.0f - coefficient, float(n));
}

}  // namespace tarvo
