#pragma once
// A saturating two-pole of Sallen-Key character, low-pass or high-pass.
//
// g = tan(π f T) + 1, f' = 1 - 1/g; the resonance e = (4 - 1.95r) r (0 … 2.05)
// feeds the second integrator back through a hard clip to ±2 followed by the
// cubic (0.5 - 0.04175 u²) u, so even full resonance stays bounded. "Tweak"
// is kept for descriptions and routings; it does not change the sound.
//
// Channels: every channel of the voice (up to eight) is filtered with its own
// three states. A stereo voice therefore keeps its balance; filtering only the
// left channel would leave the right one untouched and tilt the image.
//
// Threads: init and render on the audio thread.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterMS12 : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kCutoff, kResonance, kMode, kTweak, kCount };
    enum Mode { ModeLP, ModeHP };
    enum Input { InputCutoff, InputResonance, InputTweak, InputCount };
    static constexpr int MaxChannels = 8;

    explicit FilterMS12(Module* parent);

    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    double cutoff = 0.549;
    double resonance = 0.0;
    int32_t mode = ModeLP;
    double tweak = 0.0;

private:
    float samplePeriod_ = 1.0f / 44100.0f;
};

}  // namespace tarvo
