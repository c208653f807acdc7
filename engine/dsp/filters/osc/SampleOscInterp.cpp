/*
 * Resamples by pushing source frames as the read head passes them, delivering each output one step
 * late so the next step's correction can still be added to it. prime sets the head and the pending
 * first output. framesNeeded replays render's phase arithmetic, so the caller can supply exactly
 * the frames render will take. render picks a one- or two-channel instantiation of renderChannels,
 * which keeps its state in locals and writes it back at the end.
 */
#include "engine/dsp/filters/osc/SampleOscInterp.h"

#include <algorithm>

namespace tarvo {

float SampleOscInterp::clampIncrement(float increment) {
    // NaN and negatives stop the head; the cap bounds the frames per step.
    return increment > 0.0f ? std::min(increment, MaxIncrement) : 0.0f;
}

void SampleOscInterp::prime(float const* first, float const* second, int channels, float fraction) {
    phase_ = std::clamp(fraction, 0.0f, 1.0f);
    // Both channel states are filled; a mono source copies channel 0 into each.
    for (int c = 0; c < 2; ++c) {
        int const from = channels >= 2 ? c : 0;
        Channel& ch = channel_[c];
        ch.before = first[from];
        ch.held = second[from];
        // This makes the first output the start position itself.
        ch.pending = ch.before + phase_ * (ch.held - ch.before);
        ch.carry = 0.0f;
    }
}

int SampleOscInterp::framesNeeded(int n, float increment) const {
    float const inc = clampIncrement(increment);
    float phase = phase_;
    int total = 0;
    // Must stay in step with renderChannels's float operations, or the counts would differ.
    for (int i = 0; i < n; ++i) {
        phase += inc;
        int const passes = int(phase);
        phase -= float(passes);
        total += passes;
    }
    return total;
}

template <int Channels>
int SampleOscInterp::renderChannels(float* const* out, int n, float const* source, float increment) {
    float const inc = clampIncrement(increment);
    // A window of one output step (increment above 1) averages what the step
    // passed; a window of one source frame interpolates the last two.
    bool const averaging = inc > 1.0f;
    float const perWindow = 1.0f / std::max(inc, 1.0f);
    // Locals: the outputs are floats too, so members would be reloaded after
    // every store.
    Channel state[Channels];
    std::copy(channel_, channel_ + Channels, state);
    float phase = phase_;
    int taken = 0;
    for (int i = 0; i < n; ++i) {
        float const phaseAfter = phase + inc;
        int const passes = int(phaseAfter);
        float startHeld[Channels], sum[Channels] = {}, after[Channels] = {};
        for (int c = 0; c < Channels; ++c)
            startHeld[c] = state[c].held;
        float const* frame = source + size_t(taken) * Channels;
        for (int j = 0; j < passes; ++j, frame += Channels) {
            // l is the share of the step after frame j. For example, increment 2.5 from phase 0.3
            // reaches 2.8, passes 2 frames with l = 0.72 and 0.32, and leaves phase 0.8.
            float const l = (phaseAfter - float(j + 1)) * perWindow;
            float const q = (l * l - l) * 0.25f;
            for (int c = 0; c < Channels; ++c) {
                Channel& ch = state[c];
                float const delta = frame[c] - ch.held;
                // The correction q goes to the output about to be delivered and, negated through
                // carry, to the one after it.
                ch.pending += delta * q;
                after[c] -= delta * q;
                sum[c] += l * delta;
                ch.before = ch.held;
                ch.held = frame[c];
            }
        }
        phase = phaseAfter - float(passes);
        taken += passes;
        for (int c = 0; c < Channels; ++c) {
            Channel& ch = state[c];
            float const value = averaging ? startHeld[c] + sum[c] : ch.before + phase * (ch.held - ch.before);
            // The previous pending value is delivered; this step's value plus the carry from the
            // step before becomes the next pending value.
            out[c][i] = ch.pending;
            ch.pending = value + ch.carry;
            ch.carry = after[c];
        }
    }
    std::copy(state, state + Channels, channel_);
    phase_ = phase;
    return taken;
}

int SampleOscInterp::render(float* left, float* right, int n, float const* source, int channels, float increment) {
    if (channels >= 2) {
        if (right != nullptr) {
            float* const out[2] = {left, right};
            return renderChannels<2>(out, n, source, increment);
        }
        // No place for the second channel: it is made and dropped, in parts.
        float scratch[MaxOutputs];
        int taken = 0;
        for (int at = 0; at < n; at += MaxOutputs) {
            float* const out[2] = {left + at, scratch};
            // The source advances by the frames taken so far, and state carries across parts, so
            // the output matches a single call.
            taken += renderChannels<2>(out, std::min(MaxOutputs, n - at), source + size_t(taken) * 2, increment);
        }
        return taken;
    }
    float* const out[1] = {left};
    int const taken = renderChannels<1>(out, n, source, increment);
    // A mono source gives right the same samples as left.
    if (right != nullptr)
        std::copy(left, left + n, right);
    return taken;
}

}  // namespace tarvo
