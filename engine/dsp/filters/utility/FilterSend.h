#pragma once
// A send tap: the voice's audio also goes, scaled, into a bus; the voice
// continues unchanged.
//
// Level b = Send Level³·4 times its multiplicative input (0 when the input
// is not positive). Output is resolved like an effect bus's output code by
// the instrument (IEffectHost::getBus): an effect bus for a negative code in
// range, otherwise an output bus (the default one for 0 or a code out of
// range) with the instrument's master gain applied. "Volume" multiplies b by
// the voice's volume·1.414·the group's output gain (1.414 cancels the centre
// pan factor inside the voice volume); "Volume+Pan" also pans with the
// voice's pan law. Gains ramp across the block from the previous block's.
//
// The mix lands at the piece's offset in the engine block; a destination
// channel that held nothing is zeroed and marked active, which wakes a
// sleeping effect bus. A mono voice feeds channels 0 and 1.
//
// Threads: render on the audio thread; initAudio on the message thread.

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {

class FilterSend : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kOutput, kSendLevel, kScaling, kCount };
    enum Input { InSendLevel, InputCount };
    enum Scaling { None, Volume, VolumePan };

    explicit FilterSend(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    int32_t bypass = 0;
    int32_t output = 0;
    double sendLevel = 0.5;
    int32_t scaling = VolumePan;

private:
    Context* context_ = nullptr;
    IEffectHost* host_ = nullptr;
};

}  // namespace tarvo
