// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A granular delay and pitch shifter. The input (plus the limited feedback)
// is written into a stereo ring; up to eight grains read it back at their own
// speed under the window w = 1 − 3φ² + 2|φ|³ (φ from −1 to 1), so grains half
// a length apart sum to exactly 1.
//
// Reach of the ring: the base delay is at most 4 s, and a grain's delay moves
// by (1 − ratio)·length over its life (ratios 1/16…16, backwards too). The ring
// holds 4 s plus a margin of 1 s for that drift, plus 1.5 k samples for the
// De-Glitch search behind the read point. A grain starts centred on its delay
// (start = delay − drift/2), is pushed inside 1 … 5 s when that leaves the
// ring, and a grain whose drift alone exceeds the ring is shortened to fit.
//
// De-Glitch: the 1024 (mono) samples before the newest running grain's read
// point are compared with the 1024 before each of 32 candidate starts spaced
// 32 samples apart around the new grain's start (−512 … +480 samples of
// delay); the candidate with the largest normalised correlation wins, so the
// new grain continues the waveform the old one plays.
//
// Feedback path, per sample and channel: f = wet·Feedback; a one-pole
// low-pass at Low Cut (coefficient 2π·20·100^x·T, at most 1) is subtracted
// (high-pass); the peak limiter follows |f| of the louder channel (instant
// attack, release factor e^(−e^(6.7 − 6.7x)·T), times 100·x below x = 0.01)
// and divides by the peak when it exceeds 1 (0 dBFS), so the loop can ring but
// never grow. The limited value is added to the input written into the ring.
//
// Random numbers come from the instrument's generator; alone (no instrument)
// every random term is 0.
//
// Tail: once the input stops, the loop rings on for 8 s·Feedback, its
// feedback fades out over 2 s (none of this without feedback), and the ring
// plays out for 7.5 s (5 s of ring plus the longest grain, 2.4 s with Tempo
// Track at 40 bpm); then the bus may sleep. A loop the limiter holds up
// therefore ends with a fade rather than a cut.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include <cstdint>
#include <vector>

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class IEffectHost;

class EffectGrainPitch : public Effect {
public:
    enum Index {
        kDelay = kFirstOwn, kSync, kRandomDelay, kFeedback, kGrainSize, kTempoTrack, kRandomSize, kDensity,
        kSnapToGrid, kDirection, kPitch, kDeGlitch, kAltPitch, kRandomPitch, kAltPan, kRandomPan, kLowCut,
        kLimiter, kDry, kWet, kMix, kCount
    };
    static constexpr int MaxGrains = 8;
    static constexpr int CorrelationLength = 1024;
    static constexpr int CandidateLags = 32;
    static constexpr int LagSpacing = 32;

    struct Grain {
        bool active = false;
        double position = 0.0;  // read index into the ring (frames)
        double ratio = 1.0;     // frames read per sample; negative reads backwards
        float phase = -1.0f;
        float phaseStep = 0.0f;
        float gain[2] = {};
        // Adds this grain's frame to left/right and moves on; ends at phase 1.
        void tick(float const* ring, int frames, float& left, float& right);
    };

    explicit EffectGrainPitch(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    void nextGrain();
    void setLowCutAndLimiter();
    void updateDelay();
    void setTailLength();

    int32_t sync = 0, tempoTrack = 0, snapToGrid = 0, direction = 0, deGlitch = 0;
    double delay = 0.0, randomDelay = 0.0, feedback = 0.0, grainSize = 0.6;
    double randomSize = 0.0, density = 0.5, pitch = 0.5;
    double altPitch = 0.0, randomPitch = 0.0, altPan = 0.5, randomPan = 0.0, lowCut = 0.0, limiter = 1.0;
    double dry = 0.629960525, wet = 0.629960525, mix = 0.5;

    int activeGrains() const;
    double baseDelay() const { return baseDelay_; }
    int ringFrames() const { return frames_; }

protected:
    void parameterChanged(int index) override;

private:
    float random();  // 0 <= u < 1, or 0 without an instrument
    double deGlitchDelay(double delayFrames) const;

    IEffectHost* host_ = nullptr;
    std::vector<float> ring_;  // interleaved stereo, frames_ + 1 frames (guard frame)
    int frames_ = 0;
    int write_ = 0;
    int maxDelay_ = 0;
    double baseDelay_ = 0.0;
    double countdown_ = 0.0;  // samples until the next grain
    double songPosition_ = 0.0;
    int altSign_ = 1;
    int newest_ = -1;
    Grain grains_[MaxGrains];
    float lowCoef_ = 0.0f;
    float release_ = 0.0f;
    float low_[2] = {};
    float peak_ = 0.0f;
    Ramp dryGain_, wetGain_;
};

}  // namespace tarvo
