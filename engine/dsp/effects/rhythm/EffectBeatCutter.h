// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tempo-synced slicing. The last 3 s of input are recorded (time runs towards
// lower indices; a frame is the float pair at (i, i + 1), with a guard pair
// after the end). A musical grid of steps (Grid, Swing) counted from the
// reference bar start (the script's bar start when set and reached, else the
// host's while it plays, else the last one seen) starts a new slice F samples
// before each step ends, so its crossfade of F = trunc(rate·Smooth·0.01) + 1
// samples ends on the step line. A slice may be gated (and filtered), repeat
// the previous slice, play reversed or re-pitched, as the step's Beat Mask
// digit allows and one 31-bit random draw decides. A gated slice closes at the
// first render block past Gate Length of its step.
//
// Slice start: the first sample at which F + position in block ≥ o (the
// samples left in the step), once per step, so a step shorter than F still
// gets its slice (at once).
//
// Reads stay inside the recording: a repeat whose remembered start would
// reach audio older than the recording within the slice, and a reverse whose
// reach (offset plus twice the slice) would, are skipped (the slice plays on
// forward from the newest frame). A read head that would still leave it (a
// double-speed slice overtaking the newest frame, a half-speed one falling
// behind the oldest) goes on from the newest frame at normal speed.
//
// Random numbers: the instrument's generator (31 bits: bits 0–14 of one draw
// decide the actions); alone, a fixed-seed generator of the effect's own.
//
// While bypassed the grid keeps running (slices and gate closings happen with
// the read head on the newest frame), so the pattern stays in time.
//
// Tail: 3 s after the input stops, then the effect leaves the bus alone.
//
// Threads: renderAudio on the audio thread; parameterChanged from any thread.

#include <cstdint>
#include <vector>

#include "engine/dsp/blocks/Ramp.h"
#include "engine/dsp/effects/Effect.h"

namespace tarvo {

class IEffectHost;

class EffectBeatCutter : public Effect {
public:
    enum Index {
        kGrid = kFirstOwn, kSwing, kGridPerBeat, kBeatMask, kCanGate, kGateLength, kGateDepth, kGateFilter,
        kFilterRandom, kCanRepeat, kCanReverse, kReverseOffset, kCanRepitch, kSmooth, kMix, kCount
    };

    explicit EffectBeatCutter(Module* parent);
    void initAudio(Context* context) override;
    void renderAudio(Bus* bus, int n) override;
    // Starts the slice of step k (about to begin).
    void nextSlice(int64_t k);
    void setFadeRate();

    int32_t grid = 6;
    int32_t gridPerBeat = 4;
    int32_t beatMask = 77777777;
    double swing = 0.5, canGate = 1.0, gateLength = 0.7;
    double gateDepth = 1.0, gateFilter = 0.5, filterRandom = 0.0, canRepeat = 0.25, canReverse = 0.0;
    double reverseOffset = 0.1, canRepitch = 0.0, smooth = 0.25, mix = 1.0;

    int fadeLength() const { return fade_; }
    // How many slices have started since initAudio.
    int64_t sliceCount() const { return sliceCount_; }
    // The 3-bit action mask of beat b (0..7).
    int beatDigit(int b) const { return (masks_ >> (3 * b)) & 7; }

protected:
    void parameterChanged(int index) override;

private:
    struct State {
        int64_t read = 0;  // float index of the frame read next
        int step = 2;      // floats per sample towards lower indices
        float gain = 1.0f;
        float depth = 0.0f;
        bool filter = false;
        bool highPass = false;
        float coef = 1.0f;
        float s1[2] = {};
        float s2[2] = {};
    };
    struct GridPoint {
        int64_t next = 0;       // index of the step about to begin
        double stepStart = 0;   // quarter notes from the reference
        double stepEnd = 0;
    };

    uint32_t random31();
    GridPoint gridAt(double p) const;
    double stepQuarters(int64_t k) const;
    double referencePosition(double songPosition);
    void render(State& s, float& left, float& right);
    void startFade();
    void resetStates();
    int64_t ageOf(int64_t read) const;  // floats behind the newest frame

    IEffectHost* host_ = nullptr;
    uint32_t ownRandom_ = 0x2545F491u;
    std::vector<float> ring_;
    int64_t size_ = 0;  // floats, without the guard pair
    int64_t write_ = 0;
    State current_, previous_;
    float fadeCounter_ = 0.0f;
    int fade_ = 1;
    double lastSliced_ = -1e300;  // song position (quarter notes) where the last sliced step begins
    int64_t sliceCount_ = 0;
    bool gateClosed_ = true;
    bool gated_ = false;
    int repeats_ = 0;
    int64_t sliceStart_ = 0;
    double reference_ = 0.0;
    int masks_ = 0;
    Ramp mix_;
};

}  // namespace tarvo
