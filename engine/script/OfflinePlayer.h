#pragma once
// Plays notes through an instrument's scripts outside a host: an instrument
// (from a description, or empty), its scripts, a render context, and a list
// of timed notes. It records, in time order, every note the scripts let
// through or generate, every release and every message. Content authors debug
// script timing with it (tesk-script run --notes) and tests use it.
//
// Threads: one thread does everything (it stands in for both the message
// thread and the audio thread).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/Context.h"
#include "engine/script/ScriptInterface.h"
#include "engine/script/ScriptLimits.h"

namespace tarvo {

class Bus;
class Instrument;
class SamplePool;
class Script;

class OfflinePlayer : public IScriptEventObserver {
public:
    struct Note {
        int64_t start;     // sample
        int key;
        int velocity;
        int64_t length;    // samples until the note-off
    };
    struct Line {
        int64_t sample;
        std::string text;  // "note SAMPLE KEY VELOCITY ID", "off SAMPLE KEY ID", "message SAMPLE TEXT"
    };

    // `description` null: an instrument without groups or samples.
    explicit OfflinePlayer(char const* description = nullptr, float sampleRate = 48000.0f, double tempo = 120.0);
    ~OfflinePlayer() override;

    // Adds a script to the end of the instrument's list; false when it does
    // not compile.
    bool addScript(std::string const& source);
    // Limits for the scripts added from now on (a fuzzer lowers them).
    void setScriptLimits(ScriptLimits const& limits) { limits_ = limits; }
    // Starts audio (every module's initAudio); call after adding scripts.
    void start();
    // Renders `samples` samples from the current position, sending the notes
    // whose times fall inside.
    void play(std::vector<Note> const& notes, int64_t samples);
    // Sends a message at the current position.
    void midi(int status, int data1, int data2);
    void setTempo(double bpm);

    Instrument* instrument() const { return instrument_; }
    ScriptInterface* events() const;
    Context& context() { return context_; }
    Bus* output() const { return output_.get(); }
    int64_t position() const { return position_; }
    std::vector<Line> const& lines() const { return lines_; }
    Script* script(int index) const;

    void notePlayed(ScriptEvent const& event, int64_t samplePos) override;
    void noteReleased(ScriptEvent const& event, int64_t samplePos) override;

private:
    void renderTo(int64_t sample);
    void collectMessages();

    std::unique_ptr<SamplePool> pool_;
    // One stereo output for the voices, cleared every block (levels for meters).
    std::unique_ptr<Bus> output_;
    Bus* outputs_[1] = {};
    Context context_;
    Instrument* instrument_ = nullptr;
    int64_t position_ = 0;
    std::vector<Line> lines_;
    ScriptLimits limits_;
};

}  // namespace tarvo
