#pragma once
// A 2x2 channel matrix, set once per voice on its first block from Left and
// Right (plus their inputs, each clamped to 0..1): out L = LL·L + RL·R,
// out R = LR·L + RR·R.
//  - "Mix": each output blends the two inputs (Left 0, Right 1 is the identity,
//    which costs nothing);
//  - "Pan": each input is placed by its own knob with a -3 dB centre;
//  - "M-S": L·l + R·r and L·l − R·r;
//  - "L+R" and "L-R": l·L ± r·R, and the voice becomes mono.
// A voice with fewer than two channels passes unchanged. Channels beyond the
// second pass unchanged in the stereo modes and end with the voice in the mono
// modes (the voice is one channel afterwards).
//
// Threads: render on the audio thread; settings are single stores.

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterMatrix : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kMode, kLeft, kRight, kCount };
    enum Input { InLeft, InRight, InputCount };
    enum Mode { Mix, Pan, MidSide, Sum, Difference };

    explicit FilterMatrix(Module* parent);
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    int32_t mode = Mix;
    double left = 0.0;
    double right = 1.0;
};

}  // namespace tarvo
