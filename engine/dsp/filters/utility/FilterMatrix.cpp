/*
 * Remixes the first two channels through a 2x2 matrix. Its coefficients are computed on the first
 * stereo block a voice renders and cached in state memory behind the computed flag. After that,
 * changes to Left, Right or their inputs leave that voice's coefficients alone. The stereo modes
 * rewrite channels 0 and 1 in place. The mono modes write the combination into channel 0 and set
 * channelCount to 1.
 */
#include "engine/dsp/filters/utility/FilterMatrix.h"

#include <algorithm>

#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterMatrix", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mode", nullptr, 0, 0, 4, 0, 1, Integer, StylePlain, "Mix|Pan|M-S|L+R|L-R", nullptr},
    {"Left", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Right", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterMatrix::kCount + 1);

struct Memory {
    float ll, rl, lr, rr;
    int32_t computed;
};
static_assert(fitsState<Memory>(FilterMatrix::InputCount));

}  // namespace

FilterMatrix::FilterMatrix(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &mode, &left, &right};
    initParams(kParams, storage, true);
}

void FilterMatrix::init(FilterState* state, VoiceInfo*, float) {
    resetInputs(state);
    initMemory<Memory>(state, InputCount);
}

void FilterMatrix::render(FilterState* state, float** channels, int n, int& channelCount) {
    // The inputs are only read while computing the coefficients, which is why resetInputs comes
    // after that step.
    float const* in = state->values;
    Memory& m = stateMemory<Memory>(state, InputCount);
    // Bypassed, empty and single-channel blocks still clear their inputs and leave the
    // coefficients uncomputed.
    if (bypass != 0 || n <= 0 || channelCount < 2) {
        resetInputs(state);
        return;
    }
    if (m.computed == 0) {
        float const l = std::clamp(float(left) + in[InLeft], 0.0f, 1.0f);
        float const r = std::clamp(float(right) + in[InRight], 0.0f, 1.0f);
        switch (mode) {
        // Out L = (1−l)·L + l·R and out R = (1−r)·L + r·R. Left 0 with Right 1 gives exactly the
        // identity.
        case Mix: m = {1.0f - l, l, 1.0f - r, r, 1}; break;
        case Pan: {
            // At l = 0.5, bl = 0.208, so the left input goes to both outputs at 0.708 (about −3
            // dB). At l = 0 or 1 the bump is 0 and the input goes wholly to one side.
            float const bl = 0.8318f * (l - l * l), br = 0.8318f * (r - r * r);
            m = {1.0f - l + bl, 1.0f - r + br, l + bl, r + br, 1};
            break;
        }
        // With l = r = 0.5 the outputs are the mid (L+R)/2 and the side (L−R)/2.
        case MidSide: m = {l, r, l, -r, 1}; break;
        case Sum: m = {l, r, 0.0f, 0.0f, 1}; break;
        // The default case covers Difference and any mode value out of range.
        default: m = {l, -r, 0.0f, 0.0f, 1}; break;
        }
    }
    resetInputs(state);
    float* a = channels[0];
    float* b = channels[1];
    // The branch tests the current mode, while the gains ll and rl were fixed at the first block.
    if (mode == Sum || mode == Difference) {
        for (int i = 0; i < n; ++i)
            a[i] = m.ll * a[i] + m.rl * b[i];
        channelCount = 1;
        return;
    }
    // The exact test catches Mix at Left 0, Right 1 and also Pan at Left 0, Right 1, since both
    // produce 1, 0, 0, 1.
    if (m.ll == 1.0f && m.rl == 0.0f && m.lr == 0.0f && m.rr == 1.0f)
        return;
    for (int i = 0; i < n; ++i) {
        // Both inputs are saved before writing because each output needs both of them.
        float const l = a[i], r = b[i];
        a[i] = m.ll * l + m.rl * r;
        b[i] = m.lr * l + m.rr * r;
    }
}

}  // namespace tarvo
