#pragma once
// Mixes up to eight voice channels into two: out L = Σ in_k·(Ch k L),
// out R = Σ in_k·(Ch k R) (percent). The sixteen gains glide to their targets
// with the per-sample coefficient T/(Smoothing·0.001), capped at 1 (a larger
// coefficient would overshoot, and above 2 the gains would oscillate and
// grow), and snap within 10⁻⁷. Smooth Start Off starts a voice at the
// targets, On at 0.
//
// To Bus 0: the result replaces the voice's channels and the voice becomes
// two-channel (its buffers hold at least two channels). To Bus n: the result
// is added into effect bus n's channels 0 and 1 at the piece's offset (the
// instrument's default output, with its master gain, when there is no bus n),
// channels that held nothing are zeroed and marked active, which wakes a
// sleeping bus, and the voice's own channels are left as they were.
//
// Threads: render on the audio thread; initAudio on the message thread.

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {

class FilterDownmix : public Filter {
public:
    static constexpr int Inputs = 8;
    enum Index { kModule, kBypass, kModRoutings, kSmoothing, kSmoothStart, kFirstGain, kToBus = kFirstGain + 2 * Inputs, kCount };
    enum Input { InputCount };

    explicit FilterDownmix(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The per-sample glide coefficient for Smoothing in ms.
    static float glideCoefficient(double smoothingMs, float samplePeriod);

    int32_t bypass = 0;
    double smoothing = 10.0;
    int32_t smoothStart = 0;
    double gains[2 * Inputs] = {};  // Ch1 L, Ch1 R, Ch2 L, ...
    int32_t toBus = 0;

private:
    Context* context_ = nullptr;
    IEffectHost* host_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
