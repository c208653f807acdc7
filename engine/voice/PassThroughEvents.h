#pragma once
// The event layer of an instrument that runs without scripts: every note and
// controller message becomes an event from a fixed pool and goes straight to
// the instrument. A note's event lives until it is released and its last
// voice has ended, so the note-off finds the voices the note-on started.
//
// Threads: audio thread only (initAudio also before audio starts).

#include <array>

#include "engine/script/ScriptEvent.h"
#include "engine/voice/EventLayer.h"

namespace tarvo {

class Instrument;

class PassThroughEvents : public EventLayer {
public:
    static constexpr int PoolSize = 512;

    explicit PassThroughEvents(Instrument* instrument);

    void initAudio(Context* context) override;
    void midi(MIDI const& message, float tuneSemitones) override;
    int renderScriptEvents(int, int maxSamples) override { return maxSamples; }
    void updateSync() override {}
    void lastVoiceDetached(ScriptEvent* event) override;
    int activeEvents() const override { return taken_; }

private:
    ScriptEvent* takeEvent();
    void freeEvent(ScriptEvent* event);
    void unlinkActive(ScriptEvent* event);
    void releaseNotes(int key, int channel, int releaseVelocity);
    void releaseAll();

    Instrument* instrument_;
    Context* context_ = nullptr;
    std::array<ScriptEvent, PoolSize> pool_{};
    ScriptEvent* free_ = nullptr;
    ScriptEvent* active_ = nullptr;
    int taken_ = 0;
};

}  // namespace tarvo
