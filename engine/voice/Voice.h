#pragma once
// One preallocated voice: plays one zone for one note. The pool hands voices
// out and takes them back; groups render them.
//
// Threads: audio thread only (created on the message thread by the pool).

#include <cstdint>

#include "engine/content/StreamBuffer.h"

namespace tarvo {

class Context;
class Group;
class StreamBuffer;
class VoiceGroup;
class Zone;
struct ScriptEvent;
class Bus;

class Voice {
public:
    enum State { Playing = 0, Released = 1, Dying = 2 };

    explicit Voice(int extraBytes);
    virtual ~Voice();
    Voice(Voice const&) = delete;
    Voice& operator=(Voice const&) = delete;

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
    // Gives back the use count of the buffer this voice reads, if it holds one.
    void releaseBuffer();
    // The buffer is going away: stop reading it and render silence.
    void dropBuffer();
    float getPlayPos() const;
    bool allStreamBuffersBusy() const;
    // The loudness the "Quietest" rule compares (rising voices count as louder).
    float stealLevel() const;
    bool heldByPedal() const;

    void* getMemoryBuffer(int bytes) { return bytes <= extraBytes_ ? extra_ : nullptr; }
    void growExtraBuffer(int bytes);

    // Links and ownership, maintained by the pool.
    Group* group = nullptr;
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
    int32_t releaseTime = 0;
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
    double loopEnd = 0.0;
    int64_t maxLength = 0;        // frames this voice may play (0: no limit)
    int64_t played = 0;
    float crossfadeGain = 1.0f;

    // Playback state: decoded frames in play order, interleaved. The frames
    // around the current one (3 before, 4 after) always stay in the window,
    // so every interpolation kernel reads straight from it.
    static constexpr int WindowFloats = 512;
    static constexpr int Before = 3;
    static constexpr int After = 4;

private:
    void startFade();
    void startPlayback();
    // Minimal modulation until modulation sources exist: level, pan, pitch.
    void updateMod(int samples);
    // Decodes up to `maxFrames` frames from the buffers into `out`; returns
    // how many (0 when the sample part has ended or the stream ran dry).
    int nextBufferSlice(float* out, int maxFrames);
    void requestNextBuffer();
    // Makes sure frames current-3 .. current+4 are in the window; false once
    // the sample has run out (after its last frames went by).
    bool ensureLookahead();
    int renderFrames(float* const* out, int n, double inc);
    template <int Channels>
    int renderFramesWith(float* const* out, int n, double inc);
    // Channels is the voice's channel count when it is 1 or 2 (the common
    // cases, unrolled), 0 for any other count.
    template <int Quality, int Channels>
    int renderQuality(float* const* out, int n, double inc);
    void downsample(float* const* channels, int n);

    char* extra_ = nullptr;
    int extraBytes_ = 0;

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
    float gains_[3] = {};   // left, right, other channels, without the fade
    float targets_[3] = {};
    // The fade is linear in samples: the render call applies it per sample
    // from where it stood when the call began, so where calls start and end
    // (host block size, splits at events) never changes the sound.
    float fadeFrom_ = 1.0f;
    float fadePerSample_ = 0.0f;
    double baseRatio_ = 1.0;
    float volume_ = 1.0f;
    float pan_ = 0.5f;
};

}  // namespace tarvo
