#pragma once
// Time-stretch: the voice's sample reading handed to a phase vocoder with
// speed, tempo tracking, formant control and a frozen end.
//
// At note start the filter places a PhaseVoc in the voice's memory buffer
// and installs it as the voice's sample reader through IPhaseVocVoice (the
// voice then takes its audio from the vocoder, which pulls the sample from
// the voice). Nothing happens — the voice plays its sample as usual — when
// the voice has no memory buffer, is bypassed, does not offer the hook, or
// plays no sample or more than two channels.
//
// Per block: speed = bar time × Speed × 2^(Speed input + (root offset − voice
// pitch) with Keytrack), × host tempo/120 with Tempo Track, capped at 16
// (bar time 240/zone tempo with Tempo Track and a zone tempo, else 2, so the
// default Speed is 100 %). Formant factor 4^(−(Formant Shift − 0.5 + input +
// (root offset − pitch)·(0.5 − Formant Track/200))), 1 within 0.001 of 0.
// With End Decay above 0 the stream freezes when the sample runs out.
// The channel buffers pass through untouched: the vocoder's output already
// is the voice's sample.
//
// Threads: initAudio (builds the shared transform) on the message thread;
// init, render and free on the audio thread.

#include <cstdint>
#include <memory>

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/OscCommon.h"
#include "engine/dsp/filters/osc/PhaseVoc.h"

namespace tarvo {

// What a voice offers the time-stretcher.
class IPhaseVocVoice {
public:
    // Channels of the sample the voice plays (0 when none).
    virtual int phaseVocChannels() const = 0;
    // The voice's sample data, as the vocoder's input.
    virtual PhaseVocInput* phaseVocSource() = 0;
    // From now on take the sample audio from `vocoder` (null: from the sample again).
    virtual void installPhaseVoc(PhaseVoc* vocoder) = 0;
    // The zone's root key and tempo (0 when it has none).
    virtual int phaseVocRootKey() const = 0;
    virtual float phaseVocZoneTempo() const = 0;

protected:
    ~IPhaseVocVoice() = default;
};

struct TimestretchState {
    PhaseVoc* vocoder = nullptr;
    IPhaseVocVoice* voice = nullptr;
    float const* pitch = nullptr;
    float rootOffset = 0.0f;  // octaves
    float speedBase = 1.0f;
};

class FilterTimestretch : public Filter {
public:
    enum Index {
        kBypass = 1,
        kSpeed = 3,
        kKeytrack,
        kTempoTrack,
        kSmoothing,
        kFormantShift,
        kFormantTrack,
        kEndDecay,
        kEndDamping,
        kCount
    };
    enum Input { InSpeed, InFormantShift, InEndDecay, InEndDamping, InputCount };

    explicit FilterTimestretch(Module* parent);
    ~FilterTimestretch() override;
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;
    void free(FilterState* state) override;
    int getRequiredMemoryBufferBytes() const override;

    static TimestretchState* stretchState(FilterState* state) {
        return osc::stateOf<TimestretchState, InputCount>(state);
    }

    int32_t bypass = 0;
    double speed = 0.5;
    int32_t keytrack = 1;
    int32_t tempoTrack = 0;
    double smoothing = 25.0;
    double formantShift = 0.5;
    double formantTrack = 100.0;
    double endDecay = 0.0;
    double endDamping = 1.0;

private:
    void applySettings(TimestretchState& s, float const* inputs) const;

    Context* context_ = nullptr;
    std::unique_ptr<PhaseVocShared> shared_;
};

}  // namespace tarvo
