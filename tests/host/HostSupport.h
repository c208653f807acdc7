#pragma once
// The pieces of the test host: command line, check reporting, the rendered
// output with its measurements, a play head the test drives, and the loaded
// plug-in with block-wise rendering.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace tesk::host {

struct Options {
    juce::String format, vst3Bundle, lv2Folder, lv2Uri;
    static Options parse(int argc, char** argv);
    bool valid() const { return (format == "vst3" || format == "lv2") && vst3Bundle.isNotEmpty() && lv2Folder.isNotEmpty() && lv2Uri.isNotEmpty(); }
};

class Checks {
public:
    explicit Checks(juce::String formatName) : format(std::move(formatName)) {}
    void expect(bool passed, const juce::String& what);
    // Prints the totals; the process exit code.
    int summary() const;

private:
    juce::String format;
    int passedCount = 0;
    int failedCount = 0;
};

// Stereo output of one run; sized before rendering so that rendering itself
// allocates nothing.
class Rendered {
public:
    explicit Rendered(int length) : left(static_cast<size_t>(length)), right(static_cast<size_t>(length)) {}
    int length() const { return static_cast<int>(left.size()); }
    float peak() const;
    // Sum of squares of both channels over [from, to).
    float energy(int from, int to) const;
    // First sample index where either channel exceeds the level, or -1.
    int firstAbove(float level) const;
    // No NaN, no infinity and no denormal in either channel.
    bool finite() const;

    std::vector<float> left, right;
};

struct Event {
    int time;  // sample position from the start of the run
    int status, data1, data2;
};

// Transport the test drives: plays at a tempo, jumps back, stops. Counts the
// backward jumps the plug-in's host wrapper asked about.
class TestPlayHead : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override;
    void play(double bpm);
    void loopBackTo(double ppq);
    void stop();
    void advance(int samples, double rate);
    int loopsSeen() const { return seenLoops; }

private:
    double tempo = 120.0;
    double ppq = 0.0;
    int64_t samplePosition = 0;
    bool playing = false;
    bool jumpPending = false;
    mutable bool jumpAnnounced = false;
    mutable int seenLoops = 0;
};

class HostedPlugin {
public:
    // Loads the format's installed bundle; null (with a failed check) when it cannot.
    static std::unique_ptr<HostedPlugin> load(const Options& options, Checks& checks);

    juce::AudioPluginInstance& plugin() { return *instance; }
    TestPlayHead& transport() { return playHead; }
    // Prepares for a rate and largest block, stops every sound and lets tails end.
    void reset(double rate, int block);
    Rendered render(const std::vector<Event>& events, int length);
    std::vector<Event> prepareEvents(std::vector<Event> events) const { return events; }
    // Renders into `out` (already sized): no allocation of the host's own.
    void renderPrepared(const std::vector<Event>& events, int length, Rendered* out = nullptr);

private:
    // The format outlives its instance: an LV2 instance uses its world.
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    TestPlayHead playHead;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int block = 512;
};

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name);
juce::String parameterId(juce::AudioProcessorParameter& parameter);
// The plug-in's own parameters, without the MIDI controller stand-ins VST3 adds.
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin);

}  // namespace tesk::host
