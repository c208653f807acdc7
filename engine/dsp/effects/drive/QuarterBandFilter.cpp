/*
 * Runs a two-branch all-pass recurrence in place over a sample stream, using one update form for
 * the even sample of each pair and a mirrored form for the odd one. process copies the seven
 * states and the pair phase into locals, steps through the block and writes them back, so init
 * must clear them before an unrelated signal starts.
 */
#include "engine/dsp/effects/drive/QuarterBandFilter.h"

#include <cmath>

namespace tarvo {
namespace {

constexpr float A1 = 0.81874f, A2 = 1.60069f;
constexpr float B1 = 0.50769f, B2 = 1.32693f;
constexpr float C1 = 0.59678f;

}  // namespace

void QuarterBandFilter::init() {
    for (float& s : s_)
        s = 0.0f;
    odd_ = false;
}

void QuarterBandFilter::process(float* samples, int n) {
    // s0 last odd input, s1 last even input; s2…s6 the branch states.
    float s0 = s_[0], s1 = s_[1], s2 = s_[2], s3 = s_[3], s4 = s_[4], s5 = s_[5], s6 = s_[6];
    bool odd = odd_;
    for (int i = 0; i < n; ++i) {
        float const x = samples[i];
        if (!odd) {
            float const a = A1 * (x - s5) + A2 * (s4 - s0) + s1;
            s5 = a;
            float const b = B1 * (x - s3) + B2 * (s2 - s0) + s1;
            s3 = b;
            // The output of each step is the sum of the two branch values c and b.
            float const c = C1 * (s6 - a) + s4;
            s6 = c;
            samples[i] = c + b;
            // The input is stored only after both branches have used the old value, because the
            // odd step reads it as this pair's even input.
            s1 = x;
        } else {
            // s1 is this pair's even input.
            float const a = A1 * (x - s4) + A2 * (s5 - s1) + s0;
            s4 = a;
            float const b = B1 * (x - s2) + B2 * (s3 - s1) + s0;
            s2 = b;
            float const c = C1 * (s6 - a) + s5;
            s6 = c;
            samples[i] = c + b;
            s0 = x;
        }
        // The phase is kept in odd_ across calls, so an odd-length block ends mid-pair and the
        // next block resumes there.
        odd = !odd;
    }
    // Any state whose magnitude is at most 1e-15 is stored as exactly zero, so residues of a
    // decayed signal do not linger as tiny floats.
    float* const states[7] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6};
    for (int k = 0; k < 7; ++k)
        s_[k] = std::fabs(*states[k]) <= 1e-15f ? 0.0f : *states[k];
    odd_ = odd;
}

}  // namespace tarvo
