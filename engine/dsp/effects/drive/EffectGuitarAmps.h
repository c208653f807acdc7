#pragma once
// Four guitar amplifier models behind an oversampling wrapper. Channel 0 is
// zero-stuffed to 4, 2 or 1 times the host rate (below 64 kHz, below 128 kHz,
// above), low-passed by a QuarterBandFilter, run through the current model,
// low-passed again and decimated; the result, times Output³·0.1, goes to both
// channels (the amplifier is mono).
//
// Level reference: the model sees half the input level and the output is
// twice the model's output at every rate, as the wrapper gives at 44.1 and
// 48 kHz (factor 4). Zero-stuffing divides the level by the factor and the
// first filter's passband gain is 2, so the stuffed samples are scaled by
// factor/4 (1, 0.5, 0.25); decimating keeps the level, so the second filter's
// gain of 2 is the same everywhere and needs no correction. Without this the
// model would see 6 and 12 dB more drive at 96 and 192 kHz.
//
// All four models exist all the time; a Model change initialises the new one
// at the oversampled rate and sends it the five controls before it renders
// in the same block, so the sound goes on without a gap.
//
// Tail: half a second.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread
// (the next block forwards the values to the model).

#include <memory>

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"
#include "engine/dsp/effects/drive/GuitarAmp.h"
#include "engine/dsp/effects/drive/QuarterBandFilter.h"

namespace tarvo {

class EffectGuitarAmps : public Effect {
public:
    enum Index { kModel = kFirstOwn, kGain, kBass, kMid, kTreble, kVolume, kOutput, kCount };
    enum Model { ModelF, ModelV, ModelM, ModelMHot, Models };
    static constexpr int MaxFactor = 4;
    static constexpr int Controls = 5;

    explicit EffectGuitarAmps(Module* parent);
    ~EffectGuitarAmps() override;
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void setCurrent();

    static int oversampling(float sampleRate);
    int factor() const { return factor_; }

    int32_t model = ModelF;
    double gain = 0.5;
    double bass = 0.5;
    double mid = 0.5;
    double treble = 0.5;
    double volume = 1.0;
    double output = 0.629960525;

protected:
    void parameterChanged(int index) override;

private:
    std::unique_ptr<GuitarAmp> amps_[Models];
    int current_ = -1;
    float sent_[Controls] = {};
    int factor_ = MaxFactor;
    QuarterBandFilter up_, down_;
    Ramp outputGain_;
    float buffer_[64 * MaxFactor] = {};
};

}  // namespace tarvo
