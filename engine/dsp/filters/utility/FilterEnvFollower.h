#pragma once
// A voice-level envelope follower that feeds one of the voice's event
// parameters and optionally a MIDI controller; the audio is unchanged.
//
// Per block: the level ("Peak": the largest magnitude, at least 10⁻⁸; "RMS":
// √(Σx²/(samples·channels))·1.414) moves the envelope by the attack or
// release coefficient times the block length (capped at 1). The value is the
// envelope times the multiplicative input (the input of the "Mode" row);
// with Range R > 0 dB it is mapped from −R…0 dB onto 0…1, values at or below
// 10⁻⁸ (silence, or a negative value from a bipolar routing) giving 0 rather
// than the logarithm's −∞ or NaN. "Mod Input" passes the input itself.
// A block of no samples changes nothing.
//
// Output CC: the value, clamped to ±1, sets controller n for the first voice
// of this module that writes in an engine block; later voices of the same
// module in that block only raise it, so the loudest voice wins. (Followers in
// different modules writing one controller each start afresh per block.)
//
// Threads: render on the audio thread; settings are single stores.

#include <cstdint>

#include "engine/dsp/filters/Filter.h"

namespace tarvo {

class FilterEnvFollower : public Filter {
public:
    enum Index { kModule, kBypass, kModRoutings, kAttack, kRelease, kMode, kRange, kDest, kOutputCC, kCount };
    enum Input { InAttack, InRelease, InScale, InputCount };
    enum Mode { Peak, Rms, ModInput };

    explicit FilterEnvFollower(Module* parent);
    void initAudio(Context* context, int maxBlock) override;
    void init(FilterState* state, VoiceInfo* voice, float samplePeriod) override;
    void render(FilterState* state, float** channels, int n, int& channelCount) override;

    // The value written for envelope `e` times input `scale` with Range `rangeDb`.
    static float valueFor(float envelopeTimesScale, int rangeDb);

    int32_t bypass = 0;
    double attack = 0.5;
    double release = 0.5;
    int32_t mode = Peak;
    int32_t range = 0;
    int32_t dest = 0;
    int32_t outputCC = 0;

private:
    Context* context_ = nullptr;
    float samplePeriod_ = 1.0f / 44100.0f;
    int64_t ccBlock_ = -1;  // the engine block the controller was last written in
    float ccValue_ = 0.0f;
};

}  // namespace tarvo
