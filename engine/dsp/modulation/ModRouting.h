#pragma once
// One modulation routing: a source (controllers, note values, random values,
// another mod source's output) scaled by a squared depth and added to or
// multiplied into a destination. Its destination list depends on its owner:
// a group's voice values (volume, pan, tune, sample start, custom), a mod
// source's output and inputs, or a filter's modulatable parameters. A custom
// destination code reaches any of them from a group.
//
// Threads: parameters change on the message thread or as single stores on the
// audio thread (scripts); voices read depth, smoothing and curve on the audio
// thread. The destination list is fixed when the routing is constructed.

#include <cstdint>

#include "engine/model/Module.h"

namespace tarvo {

class ModRouting : public Module {
public:
    enum Index { kModule, kActive, kSource, kCC, kInvert, kDepth, kSmooth, kDest, kCurveActive, kCurve,
                 kUseMidiChannel, kCustomDest, kCount };
    // The "Source" options.
    enum Source {
        Constant, Random, RandomPlus, PitchBend, Aftertouch, MidiCC, Key, Velocity, ReleaseTimer, Glide,
        EventParam0, EventParam1, EventParam2, EventParam3, ReleaseVelocity, VelocityInZone, ZoneParam1,
        ZoneParam2, Mod1, Mod18 = Mod1 + 17, SourceCount
    };
    enum class Owner { Group, ModSource, Other };
    // The group's destinations.
    enum VoiceDest { Volume, Pan, Tune, SampleStart, Custom, VoiceDestCount };

    // Custom destination codes.
    static constexpr int32_t CodeParamMask = 0xFF;
    static constexpr int CodeTargetShift = 8;
    static constexpr int32_t CodeMultiply = 1 << 18;
    static constexpr int32_t CodeModSource = 1 << 19;
    static constexpr int CurvePoints = 128;
    static constexpr int MaxDestNames = 127;

    explicit ModRouting(Module* parent);
    void setParameter(int index, ParamValue& value) override;

    void updateDepth();
    // Takes a custom destination code; a non-zero code on a group's routing selects "Custom".
    void setCustomDest(int code);
    // The block time of the engine playing this routing (seconds per 64 samples):
    // the smoothing coefficient follows it.
    void setBlockTime(float seconds);
    // The range a "Pitch Bend" to "Tune" routing scales by (octaves; null: none).
    void setPitchBendRange(float const* octaves);

    // Whether a parameter is a modulation destination of its module, and
    // whether its input multiplies (the filter and mod source lists follow this).
    static bool isModDestination(Param const& param);
    static bool multipliesInput(Param const& param);
    // Where a source's value falls on the 128-point curve: index = value * scale + offset.
    static void curvePlacement(int source, float& scale, float& offset);

    // The depth with the pitch-bend range applied where it belongs.
    float effectiveDepth() const { return bendScaled_ && pitchBendRange_ ? depth * *pitchBendRange_ : depth; }
    bool destMultiplies(int dest) const { return dest >= 0 && dest < 32 && ((multiplyMask_ >> dest) & 1) != 0; }
    Owner owner() const { return owner_; }
    char const* destNames() const { return destNames_; }
    int destCount() const { return destCount_; }
    // A value looked up on the curve (index remembered for the editor).
    float curveAt(float value, float scale, float offset);

    int32_t active = 1;
    int32_t source = Mod1;
    int32_t cc = 1;
    int32_t invert = 0;
    double depthKnob = 0.5;
    double smooth = 0.0;
    int32_t dest = 0;
    int32_t curveActive = 0;
    double curve[CurvePoints] = {};
    int32_t useMidiChannel = 0;
    int32_t customDest = 0;

    // Derived for the voices.
    float depth = 0.25f;
    float offset = 0.75f;              // added to a multiplied value: 1 - depth when depth > 0
    float smoothCoefficient = 1.0f;    // 0 holds the value from the note's start
    float smoothHalfTime = 0.0f;
    float blockTime = 0.001f;
    bool multiplicative = false;       // of the chosen destination
    int lastCurveIndex = 0;

private:
    void buildDestinations(Module* owner);
    void updateSmoothing();

    Param const* table_ = nullptr;  // shared by every routing with the same destination list
    char destNames_[MaxDestNames + 1] = {};
    int destCount_ = 0;
    uint32_t multiplyMask_ = 0;
    int specialIndex_ = -1;
    double specialScale_ = 0.0;
    Owner owner_ = Owner::Other;
    float const* pitchBendRange_ = nullptr;
    bool bendScaled_ = false;
};

}  // namespace tarvo
