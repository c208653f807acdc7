#pragma once
// Hum, crackle and noise added to the signal.
//
// Crackle: a clock at min(1, 6000·4^Bandwidth·T) per sample draws a new noise
// value G ← G + 0.99·(r − G), r uniform in −1…1, at each wrap; the right
// channel takes H = 20·((|G_old| + 10⁻⁵) mod 0.1) − 1. Their amplitude is
// A = 10⁻⁴·(N₀² + … + N_k²), where k counts the powers 0.25ⁿ (n = 1, 2, …)
// that stay above |G_old|: small noise values reach further into the Noise
// list, so the eight Noise values shape how the crackle's loudness is spread.
// k stops at 7, the last Noise value: |G_old| below 0.25⁸ (the first draw
// after initAudio, where G is 0, and now and then afterwards) would otherwise
// count past the list.
//
// Hum: a parabolic sine at Frequency whose previous output is fed back into
// its phase by Harmonics (−100 … 100 %) for a brighter or a buzzier tone,
// at Hum³.
//
// Both noises are scaled by (input·Modulate + D) with D = 0.1·(1 − Modulate)
// while input is present, decaying by 0.9999 per sample without it. The
// output is the input at Dry³ plus the noise. Buzz is kept for descriptions
// and not used.
//
// Random numbers come from the instrument's generator; a lone effect outside
// an instrument has none and plays no crackle (hum only).
//
// Tail: a quarter of a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block picks the values up).

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class IEffectHost;

class EffectGrunge : public Effect {
public:
    enum Index {
        kBandwidth = kFirstOwn, kNoise, kHum, kFrequency, kHarmonics, kBuzz, kModulate, kDry, kCount
    };
    static constexpr int NoiseBands = 8;

    explicit EffectGrunge(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setRate();

    // How many of the Noise values a crackle of magnitude |g| reaches, minus
    // one: the count of n ≥ 1 with 0.25ⁿ > |g|, at most NoiseBands − 1.
    static int noiseReach(float g);

    double bandwidth = 1.0;
    double noise[NoiseBands] = {};
    double hum = 0.0;
    double frequency = 60.0;
    double harmonics = 0.5;
    double buzz = 0.0;
    double modulate = 0.0;
    double dry = 1.0;

protected:
    void parameterChanged(int index) override;

private:
    IEffectHost* host_ = nullptr;
    float clockStep_ = 1.0f;
    float clock_ = 0.0f;
    float g_ = 0.0f;        // left crackle value
    float h_ = 0.0f;        // right crackle value
    float amplitude_ = 0.0f;
    float reach_[NoiseBands] = {};  // 10⁻⁴·(N₀² + … + N_k²) for each k
    float humStep_ = 0.0f;
    float humPhase_ = 0.0f;
    float humWave_ = 0.0f;
    float depth_ = 0.1f;     // D
    Ramp humGain_, dryGain_;
};

}  // namespace tarvo
