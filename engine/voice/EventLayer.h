#pragma once
// What the instrument needs from the layer between incoming MIDI and its
// voices: the script event layer, or the pass-through used when an instrument
// runs without it. Every call comes on the audio thread (initAudio also on the
// message thread before audio starts or under the render lock).

namespace tarvo {

class Context;
class Module;
struct MIDI;
struct ScriptEvent;

class EventLayer {
public:
    virtual ~EventLayer() = default;
    virtual void initAudio(Context* context) = 0;
    // One incoming message; `tuneSemitones` shifts note-ons.
    virtual void midi(MIDI const& message, float tuneSemitones) = 0;
    // Runs the events due now; returns how many samples (at most maxSamples)
    // may be rendered before the next scheduled event.
    virtual int renderScriptEvents(int offset, int maxSamples) = 0;
    // Tempo, time signature or transport changed.
    virtual void updateSync() = 0;
    // The voice engine let go of the last voice of `event`.
    virtual void lastVoiceDetached(ScriptEvent* event) = 0;
    virtual void mappingChanged() {}
    // `root` and everything below it leave the instrument (message thread,
    // under the render lock or before audio): let go of what points into it.
    virtual void moduleLeaving(Module* /*root*/) {}
    virtual void setNumGroups(int) {}
    virtual void setSustainMode(int) {}
    virtual void setGlideMode(int) {}
    // The peak of each host output over the block just finished (only while
    // the instrument was asked for output levels).
    virtual void outputLevels(float const*, int) {}
    // Live events (the instrument's "Active Events").
    virtual int activeEvents() const = 0;
};

}  // namespace tarvo
