/*
 * Sends a copy of the voice's channels to a bus chosen by Output, leaving the voice's own audio as
 * it was. render builds a send gain from the cubed Send Level and its multiplicative input, and
 * asks the host found in initAudio for the destination bus. It may then scale the gain by the
 * voice's volume and group gain and split it by pan. Each channel is mixed into the bus with a
 * gain that ramps from the previous block's values held in state memory.
 */
#include "engine/dsp/filters/utility/FilterSend.h"

#include <algorithm>

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

// "Output" uses the effect-bus output code: 0 instrument, n output, -n FX bus.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSend", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Output", nullptr, -999, 0, 999, 0, 1, Integer, StyleOutput, nullptr, nullptr},
    {"Send Level", "dB", -100, 0.5, 12.04, Multiplies, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Scaling", nullptr, 0, 2, 2, 0, 1, Integer, StylePlain, "None|Volume|Volume+Pan", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterSend::kCount + 1);

struct Memory {
    VoiceInfo* voice;
    float left, right, all;  // the gains used at the end of the previous block
    int32_t started;
};
static_assert(fitsState<Memory>(FilterSend::InputCount));

// Reads a float from the voice's info, falling back when the voice or the value is null.
float infoOr(VoiceInfo* voice, int what, float otherwise) {
    auto const* value = voice != nullptr ? static_cast<float const*>(voice->getInfo(what)) : nullptr;
    return value != nullptr ? *value : otherwise;
}

}  // namespace

FilterSend::FilterSend(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &output, &sendLevel, &scaling};
    initParams(kParams, storage, true);
}

void FilterSend::initAudio(Context* context, int) {
    context_ = context;
    host_ = findHost(this);
}

void FilterSend::init(FilterState* state, VoiceInfo* voice, float) {
    resetInputs(state);
    initMemory<Memory>(state, InputCount).voice = voice;
}

void FilterSend::render(FilterState* state, float** channels, int n, int& channelCount) {
    float const input = state->values[InSendLevel];
    resetInputs(state);
    if (bypass != 0 || n <= 0 || channelCount <= 0 || host_ == nullptr)
        return;
    Memory& m = stateMemory<Memory>(state, InputCount);
    float const l = float(sendLevel);
    // Example: Send Level 0.5 with input 1 gives 0.125·4 = 0.5.
    float b = input > 0.0f ? l * l * l * 4.0f * input : 0.0f;
    // No host bus for this Output code means nothing is sent, and the stored gains stay as they
    // were.
    Bus* destination = host_->getBus(output, b);
    if (destination == nullptr)
        return;
    if (scaling != None)
        b *= infoOr(m.voice, InfoVolume, 0.70710677f) * 1.4142135f * infoOr(m.voice, InfoGroupGain, 1.0f);
    float left = b, right = b;
    if (scaling == VolumePan) {
        float const p = std::clamp(infoOr(m.voice, InfoPan, 0.5f), 0.0f, 1.0f);
        // At pan 0.5, h = 0.293 and both sides get exactly b. At pan 0 the left gets 1.414·b and
        // the right gets 0.
        float const h = 1.1715711f * (p - p * p);
        left = (1.4142135f - 1.4142135f * p + h) * b;
        right = (1.4142135f * p + h) * b;
    }
    // The first block takes its own gains as the start, so there is no ramp from zero.
    if (m.started == 0) {
        m.left = left;
        m.right = right;
        m.all = b;
        m.started = 1;
    }
    // The mix is skipped only when every gain was zero and still is zero.
    bool const silent = m.left == 0.0f && m.right == 0.0f && m.all == 0.0f && left == 0.0f && right == 0.0f && b == 0.0f;
    if (!silent) {
        int const offset = pieceOffset(m.voice, context_);
        bool const monoDestination = destination->channelCount == 1;
        // At least two bus channels are considered, so a mono voice can feed both sides of a
        // stereo bus. The bus's own channel count caps this.
        int const fed = std::min(destination->channelCount, std::max(channelCount, 2));
        for (int c = 0; c < fed; ++c) {
            // Voice channels beyond those present stop the loop. The exception is the second bus
            // channel of a mono voice, which reuses channel 0.
            if (c >= channelCount && !(channelCount == 1 && c == 1))
                break;
            float const* source = channels[c < channelCount ? c : 0];
            float from = m.all, to = b;
            // For a mono bus, channel 0 uses the overall gain b rather than the panned left gain.
            if (c == 0 && !monoDestination) {
                from = m.left;
                to = left;
            } else if (c == 1) {
                from = m.right;
                to = right;
            }
            // The gain starts at from and moves by (to − from)/n per sample.
            mixIntoBus(*destination, c, offset, source, n, from, (to - from) / float(n));
        }
    }
    // These gains become the starting point of the next block's ramp.
    m.left = left;
    m.right = right;
    m.all = b;
}

}  // namespace tarvo
