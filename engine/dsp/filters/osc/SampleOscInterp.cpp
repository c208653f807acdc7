#include "engine/dsp/filters/osc/SampleOscInterp.h"

#include <algorithm>

namespace tarvo {

float SampleOscInterp::clampIncrement(float increment) {
    // NaN and negatives stop the head; the cap bounds the frames per step.
    return increment > 0.0f ? std::min(increment, MaxIncrement) : 0.0f;
}

void SampleOscInterp::prime(float const* first, float const* second, int channels, float fraction) {
    phase_ = std::clamp(fraction, 0.0f, 1.0f);
    for (int c = 0; c < 2; ++c) {
        int const from = channels >= 2 ? c : 0;
        Channel& ch = channel_[c];
        ch.before = first[from];
        ch.held = second[from];
        ch.pending = ch.before + phase_ * (ch.held - ch.before);
        ch.carry = 0.0f;
    }
}

int SampleOscInterp::framesNeeded(int n, float increment) const {
    float const inc = clampIncrement(increment);
    float phase = phase_;
    int total = 0;
    for (int i = 0; i < n; ++i) {
        phase += inc;
        int const passes = int(phase);
        phase -= float(passes);
        total += passes;
    }
    return total;
}

float SampleOscInterp::step(Channel& ch, float phaseAfter, int passes, float window, float const* frames,
                            int stride) {
    float const startHeld = ch.held;
    float sum = 0.0f, after = 0.0f;
    for (int j = 0; j < passes; ++j) {
        float const h = frames[j * stride];
        float const l = (phaseAfter - float(j + 1)) / window;
        float const delta = h - ch.held;
        float const c = delta * (l * l - l) * 0.25f;
        ch.pending += c;
        after -= c;
        sum += l * delta;
        ch.before = ch.held;
        ch.held = h;
    }
    float const phase = phaseAfter - float(passes);
    // A window of one output step (increment ≥ 1) averages what the step
    // passed; a window of one source frame interpolates the last two.
    float const value = window > 1.0f ? startHeld + sum : ch.before + phase * (ch.held - ch.before);
    float const out = ch.pending;
    ch.pending = value + ch.carry;
    ch.carry = after;
    return out;
}

int SampleOscInterp::render(float* left, float* right, int n, float const* source, int channels, float increment) {
    float const inc = clampIncrement(increment);
    float const window = std::max(inc, 1.0f);
    bool const stereo = channels >= 2;
    int const stride = std::max(channels, 1);
    int taken = 0;
    for (int i = 0; i < n; ++i) {
        float const phaseAfter = phase_ + inc;
        int const passes = int(phaseAfter);
        float const* frames = source + size_t(taken) * size_t(stride);
        left[i] = step(channel_[0], phaseAfter, passes, window, frames, stride);
        if (stereo) {
            float const r = step(channel_[1], phaseAfter, passes, window, frames + 1, stride);
            if (right != nullptr)
                right[i] = r;
        } else if (right != nullptr) {
            right[i] = left[i];
        }
        phase_ = phaseAfter - float(passes);
        taken += passes;
    }
    return taken;
}

}  // namespace tarvo
