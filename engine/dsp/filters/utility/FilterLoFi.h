#pragma once
// Per-voice sample-rate and bit reducer.
//
// Hold: the input is sampled and held for d = max(1, 0.004·rate·e^k) samples,
// k = −4.6051702·(Sample Rate + input) − ln 2·(voice pitch) with Keytrack
// (so the reduced rate follows the note); from k ≤ −4.6 every sample is taken.
// A hold starts at the fractional point φ where its counter crossed zero: the
// held value is the input interpolated back by φ, and a two-sample correction
// ±0.25·(φ² − φ)·(step) on the samples either side of the step softens the
// aliasing (the earlier half is dropped when the step falls on a block's first
// sample). Jitter j = (Jitter + input)² shortens each new hold by j·d·λ, λ a
// logistic sequence λ ← 3.9995·λ·(1 − λ) restarted every block from the
// instrument's random generator (a module outside an instrument uses its own
// xorshift). Channels share one timing.
//
// Quantisation to L = 2^(14·Bit Depth + 1) levels, biased by Bit Bias, each new
// held value kept within ±(0.8·Slew Rate + 0.2)⁴ of the previous one; it is
// off when L + Slew Rate ≥ 32768.99 (16 bits and full slew rate).
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {

class FilterLoFi : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kSampleRate, kJitter, kKeytrack, kBitDepth, kBitBias, kSlewRate, kCount };
    enum Input { InSampleRate, InJitter, InBitDepth, InBitBias, InSlewRate, InputCount };
    static constexpr int MaxChannels = 8;

    explicit FilterLoFi(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double sampleRate = 0.5;
    double jitter = 0.0;
    int32_t keytrack = 1;
    double bitDepth = 1.0;
    double bitBias = 0.0;
    double slewRate = 1.0;

private:
    uint32_t random31();

    IEffectHost* host_ = nullptr;
    FallbackRandom fallback_;
    float rate_ = 44100.0f;
};

}  // namespace tarvo
