#pragma once
// One preallocated voice: plays one zone for one note. The pool hands voices
// out and takes them back; groups render them.
//
// Threads: audio thread only (created on the message thread by the pool).

#include <algorithm>
#include <cstdint>

#include "engine/content/StreamBuffer.h"
#include "engine/voice/SincInterpolation.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/osc/FilterTimestretch.h"
#include "engine/dsp/modulation/Mod.h"
#include "engine/dsp/modulation/ModSrc.h"

namespace tarvo {

class Context;
class Group;
class Instrument;
class StreamBuffer;
class VoiceGroup;
class Zone;
struct ScriptEvent;
class Bus;

class Voice : public VoiceInfo, public IPhaseVocVoice, public PhaseVocInput {
public:
    enum State { Playing = 0, Released = 1, Dying = 2 };
    // Per-voice modulation capacities: the arrays below are part of the voice,
    // so a note start allocates nothing.
    static constexpr int MaxModSources = 16;
    static constexpr int MaxMods = 64;
    static constexpr int MaxFilters = 8;

    explicit Voice(int extraBytes);
    virtual ~Voice();
    Voice(Voice const&) = delete;
    Voice& operator=(Voice const&) = delete;

    // VoiceInfo: what the voice's filters see.
    float const* getPitch(bool keepAlive) override;
    void const* getInfo(int what) const override;
    // The region of the extra buffer that belongs to the chain slot being
    // started, so two delay-line filters in one chain never share memory.
    void* getMemoryBuffer(int bytes) override {
        return bytes >= 0 && memoryOffset_ + bytes <= extraBytes_ ? extra_ + memoryOffset_ : nullptr;
    }
    // Playback uses wide registers where the processor has them; both ways
    // give the same bits. Turning them off (not while rendering) lets the
    // two be compared on one machine.
    static void allowWideRegisters(bool allowed);
    static bool usesWideRegisters();
    // Bytes a chain slot's memory region takes: its filter's need, rounded up
    // so every region stays aligned for any type.
    static int memoryRegionBytes(int required) { return (std::max(required, 0) + 63) / 64 * 64; }
    void setModSource(int index, float value) override;

    // Time-stretch: a vocoder installed by FilterTimestretch replaces the
    // sample reading of the window refill and pulls the sample through
    // phaseVocInput.
    int phaseVocChannels() const override { return channelCount <= 2 ? channelCount : 0; }
    PhaseVocInput* phaseVocSource() override { return this; }
    void installPhaseVoc(PhaseVoc* vocoder) override { phaseVoc_ = vocoder; }
    int phaseVocRootKey() const override;
    float phaseVocZoneTempo() const override;
    int phaseVocInput(float* out, int& frames) override;

    // Starts the voice for `event` on `zone`. Needs `group` and `context` set.
    void noteOn(ScriptEvent* event, Zone* zone);
    // Release of the note: state Released, release time and values noted, and
    // a fade over the fade time unless an envelope handles the release.
    void noteOff();
    // Notes the release values from `event` (velocity, release timer).
    void takeReleaseValues(ScriptEvent const* event);
    void fadeToKill();
    void steal();
    void endCountdown();
    // Renders n frames into the group bus (through the scratch voice bus);
    // false when the voice has finished and may be freed.
    bool render(Bus* voiceBus, Bus* groupBus, int n);
    // Renders n samples that lie inside one modulation slice, mixing them into
    // the group bus at `offset`.
    bool renderPiece(Bus* voiceBus, Bus* groupBus, int offset, int n);
    void startSlice();
    // Gives back the use count of the buffer this voice reads, if it holds one.
    void releaseBuffer();
    // The buffer is going away: stop reading it and render silence.
    void dropBuffer();
    float getPlayPos() const;
    bool allStreamBuffersBusy() const;
    // The loudness the "Quietest" rule compares (rising voices count as louder).
    float stealLevel() const;
    bool heldByPedal() const;
    // Hands the filter states back to their filters (the voice is being freed).
    void freeFilters();

    // Modulation as it runs (tests and the editor read it).
    int modSourceCount() const { return modSrcCount_; }
    ModSrc const& modSource(int i) const { return modSrc_[i]; }
    int modCount() const { return modCount_; }
    Mod const& mod(int i) const { return mods_[i]; }
    int filterCount() const { return filterCount_; }
    FilterState const& filterState(int i) const { return filterStates_[i]; }
    ModSrc const* amplitudeEnvelope() const { return ampEnv_; }
    float volume() const { return volume_; }
    float panPosition() const { return pan_; }
    // The left and right gains the mix is heading for.
    float targetGain(int channel) const { return targets_[channel == 0 ? 0 : channel == 1 ? 1 : 2]; }

    void growExtraBuffer(int bytes);

    // Links and ownership, maintained by the pool.
    Group* group = nullptr;
    Instrument* owner = nullptr;  // the group's instrument, looked up once per note
    ScriptEvent* event = nullptr;
    VoiceGroup* voiceGroup = nullptr;  // null for voice group 0 only
    Voice* nextInPool = nullptr;       // voice group 0's list, or the free list
    Voice* nextInGroup = nullptr;
    Voice* nextInEvent = nullptr;
    Voice* nextInVoiceGroup = nullptr;
    Context* context = nullptr;
    uint32_t serial = 0;  // allocation order: larger is newer

    int state = Dying;
    double key = 60.0;
    int64_t releaseTime = 0;
    Zone* zone = nullptr;
    int channelCount = 0;
    int renderedChannels = 0;
    StreamBuffer* buffer = nullptr;  // the preload or stream buffer being read (use counted)
    bool releaseFlag = false;
    float releaseVelocity = 0.0f;
    float releaseTimer = 0.0f;
    float modKey = 0.0f;
    float modVelocity = 0.0f;
    float level = 1.0f;           // amplitude envelope output
    float attackProgress = 1.0f;  // 1 once the attack has finished
    float fadeStep = 0.0f;        // gain change per render block; 0 when not fading
    bool fading = false;
    float fadeGain = 1.0f;
    float fadeTimeMs = 10.0f;
    // A script fade-out without "stop" leaves the voice running silently at
    // gain 0, so a later fade-in brings it back; every other fade ends it.
    bool fadeStops = true;
    bool ownRelease = false;      // an amplitude envelope ends this voice
    int quality = 3;
    double position = 0.0;        // frame position in the sample
    double increment = 1.0;       // frames per output frame
    double playPosFactor = 0.0;   // 1 / frames, 0 when nothing plays
    double loopStart = 0.0;       // the loop in use: the zone's, or moved along
    double loopEnd = 0.0;         // with the start ("Loop Follows Start")
    // The start-offset output of the voice's modulation (0..1); the loop that
    // follows the start is placed from it at note start and at every loop point.
    double startModulation = 0.0;
    int64_t maxLength = 0;        // frames this voice may still play (0: no limit)
    int64_t played = 0;
    float crossfadeGain = 1.0f;

    // Playback state: decoded frames in play order, interleaved. The frames
    // around the current one (3 before, 4 after) always stay in the window,
    // so every interpolation kernel reads straight from it.
    static constexpr int WindowFloats = 512;
    static constexpr int Before = 3;
    static constexpr int After = 4;

    // Where the loop starts when it follows the start offset: mode 1 "On",
    // 2 "Quantized" (whole loop lengths), 3 "Quant+Phase" (as 2; the random
    // phase is added to the start position only). Never past the zone's loop start.
    static double followingLoopStart(int mode, double range, double zoneLoopStart, double loopLength,
                                     double modulation);

private:
    void startFade();
    void startPlayback();
    // Start offset and the loop in use, from the zone, the group's "Loop
    // Follows Start" and the event's start offset.
    void placeStart();
    // Moves the loop along with the start modulation (a loop point was reached).
    void moveLoopWithStart();
    // A script's fade_out_after: the play length runs down with the frames
    // decoded, and ends the voice when it is used up.
    void startPlayLength();
    void countDownPlayLength(int frames);
    // Modulation (VoiceModulation.cpp): builds the run-time sources and
    // routings at note start; per slice advances them and sets volume, pan,
    // pitch and the output gain targets.
    void initMod();
    void updateMod(int samples);
    Mod* addMod(ModRouting* routing, float* destination, bool multiplies, bool fullPitchKey);
    float const* sourceValue(ModRouting const& routing, Mod& mod, bool fullPitchKey);
    void initFilters(int waitingCount, ModRouting** waiting);
    // Runs the chain over the voice bus in slot order; returns the channel
    // count it leaves (a filter may widen a mono voice or narrow a wide one).
    int renderFilters(float** channels, int n, int channelCount);
    // Whether the voice is done once its amplitude envelope has finished.
    bool envelopeEnded();
    // Decodes up to `maxFrames` frames from the buffers into `out`; returns
    // how many (0 when the sample part has ended or the stream ran dry).
    int nextBufferSlice(float* out, int maxFrames);
    // The installed vocoder's output, interleaved into `out`.
    int pullPhaseVoc(float* out, int maxFrames);
    void requestNextBuffer();
    void releasePreparedBuffer();
    // Makes sure frames current-3 .. current+4 are in the window; false once
    // the sample has run out (after its last frames went by).
    bool ensureLookahead();
    // Whether the window may be filled further than the kernels need now.
    bool readsAhead() const;
    int renderFrames(float* const* out, int n, double inc);
    template <int Channels>
    int renderFramesWith(float* const* out, int n, double inc);
    // Channels is the voice's channel count when it is 1 or 2 (the common
    // cases, unrolled), 0 for any other count.
    template <int Quality, int Channels>
    int renderQuality(float* const* out, int n, double inc);
    void downsample(float* const* channels, int n);
    // "Sinc 8" faster than the file: hands the window's frames before
    // `upTo` (those behind the play position `position`) to the stretched kernel.
    void feedStretchedSinc(int upTo, double position);

    char* extra_ = nullptr;
    PhaseVoc* phaseVoc_ = nullptr;  // in extra_, while a time-stretcher runs
    int extraBytes_ = 0;
    int memoryOffset_ = 0;  // where the region of the slot being started begins

    float window_[WindowFloats] = {};
    int windowFrames_ = 0;  // valid frames in the window
    int current_ = 0;       // the frame being interpolated from
    int filePos_ = 0;       // next sample frame to decode
    bool reverse_ = false;
    bool sampleEnded_ = true;
    int zerosLeft_ = 0;     // silent frames still to append after the end
    bool firstSlice_ = true;
    double frac_ = 0.0;
    StreamBuffer* nextBuffer_ = nullptr;
    StreamBuffer ownBuffers_[2];
    int nextOwn_ = 0;
    float hfState_[8] = {};
    float decimator_[8][2] = {};
    SincInterpolation::Stretched stretched_;
    bool stretchedActive_ = false;  // "Sinc 8" is running its stretched kernel
    int stretchedNext_ = 0;         // window index of the next frame it has not been given
    double stretchedIncrement_ = 1.0;
    // Modulation runs on a grid of 64-sample slices counted from the voice's
    // start, whatever the lengths of the render calls: a slice's gains ramp
    // from where they stood towards the targets of its end, and the fade
    // moves linearly per sample, so where calls start and end (host block
    // size, splits at events) never changes the sound.
    static constexpr int SliceLength = 64;
    float gains_[3] = {};   // left, right, other channels, without the fade
    float targets_[3] = {};
    float sliceFrom_[3] = {};  // the gains when the slice began
    float sliceStep_[3] = {};  // per sample within the slice
    int slicePos_ = 0;         // samples of the current slice rendered
    int sliceLeft_ = 0;        // samples of it still to render (0: start a new one)
    float fadeFrom_ = 1.0f;
    float fadePerSample_ = 0.0f;
    double baseRatio_ = 1.0;
    double lastTune_ = 0.0, lastTuneRatio_ = 1.0;  // exp2 of the last tune: it rarely changes
    float volume_ = 1.0f;
    float pan_ = 0.5f;
    // What a send in the chain reads: the volume with the centre pan factor
    // (and the fade), and where the piece being rendered starts in the
    // engine block.
    float sendVolume_ = 0.70710677f;
    int pieceOffset_ = 0;
    // The note's key (0..127) and velocity (1..127) as whole numbers, the
    // form a filter asking getInfo reads.
    int noteKey_ = 60;
    int noteVelocity_ = 100;

    // Modulation state.
    enum ModDest { DestVolume, DestPan, DestTune, DestSampleStart, DestCustom, DestCount };
    float dest_[DestCount] = {1.0f, 0.5f, 0.0f, 0.0f, 0.0f};  // tune holds the modulation only
    double tuneBase_ = 0.0;     // octaves: instrument, group and event tune
    float pitch_ = 0.0f;        // full pitch in octaves (key + tune + modulation)
    bool pitchWanted_ = false;  // a generator filter reads the pitch
    double age_ = 0.0;
    ModSrc modSrc_[MaxModSources];
    int modSrcCount_ = 0;
    Mod mods_[MaxMods];
    int modCount_ = 0;
    int modSourcePart_ = 0;     // mods_[0 .. this) belong to the mod sources
    int filterPart_ = 0;        // mods_[this ..) feed the filters
    ModSrc* ampEnv_ = nullptr;
    FilterState filterStates_[MaxFilters];
    int filterCount_ = 0;
    // The filters' modulation inputs as the slice's routings left them: a
    // filter resets its inputs after each render, and a slice cut into
    // pieces (at events) gives every piece the same inputs.
    float sliceInputs_[MaxFilters][FilterState::Values] = {};
};

}  // namespace tarvo
