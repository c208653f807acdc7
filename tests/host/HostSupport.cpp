/*
 * Implements the test host's pieces: argument parsing, check counting with one printed line per
 * check, measurements over a rendered stereo run, a play head the test scripts, and loading and
 * block-wise driving of a plug-in instance. HostedPlugin::load builds the format and instance and
 * points the instance at the host's own TestPlayHead. reset must run before any render, since it
 * sets the rate, block size, scratch buffer and MIDI capacity that renderPrepared uses.
 * renderPrepared splits a run into blocks, hands each block its events with block-relative
 * offsets, copies the output and then advances the play head, which is the only place transport
 * time moves.
 */
#include "HostSupport.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tesk::host {

Options Options::parse(int argc, char** argv)
{
    Options options;
    // Arguments are read as name/value pairs from argv[1]; an unknown name is skipped along with
    // its value, and a trailing name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const juce::String name(argv[i]), value(argv[i + 1]);
        if (name == "--format")
            options.format = value;
        else if (name == "--vst3")
            options.vst3Bundle = value;
        else if (name == "--lv2")
            options.lv2Folder = value;
        else if (name == "--lv2-uri")
            options.lv2Uri = value;
    }
    return options;
}

void Checks::expect(bool passed, const juce::String& what)
{
    (passed ? passedCount : failedCount)++;
    std::printf("[%s] %s: %s\n", format.toRawUTF8(), passed ? "ok" : "FAIL", what.toRawUTF8());
    std::fflush(stdout);
}

int Checks::summary() const
{
    std::printf("[%s] %d checks passed, %d failed\n", format.toRawUTF8(), passedCount, failedCount);
    // A run with no passed check also exits 1, so exit 0 needs at least one pass and no failure.
    return failedCount == 0 && passedCount > 0 ? 0 : 1;
}

float Rendered::peak() const
{
    float result = 0.0f;
    for (const auto* channel : {&left, &right})
        for (float x : *channel)
            result = std::max(result, std::abs(x));
    return result;
}

float Rendered::energy(int from, int to) const
{
    float sum = 0.0f;
    // The range is clamped to [0, length()): from -5 to 1,000,000 on a 100-sample run sums samples
    // 0..99; an empty or reversed range gives 0.
    for (int i = std::max(from, 0); i < std::min(to, length()); ++i)
        sum += left[static_cast<size_t>(i)] * left[static_cast<size_t>(i)]
             + right[static_cast<size_t>(i)] * right[static_cast<size_t>(i)];
    return sum;
}

int Rendered::firstAbove(float level) const
{
    for (int i = 0; i < length(); ++i)
        if (std::abs(left[static_cast<size_t>(i)]) > level || std::abs(right[static_cast<size_t>(i)]) > level)
            return i;
    return -1;
}

bool Rendered::finite() const
{
    for (const auto* channel : {&left, &right})
        for (float x : *channel)
            if (!std::isfinite(x) || (x != 0.0f && std::abs(x) < std::numeric_limits<float>::min()))
                return false;
    return true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    // Only the first query after loopBackTo counts a loop; further queries in the same block see
    // jumpAnnounced and count nothing.
    if (jumpPending && !jumpAnnounced) {
        jumpAnnounced = true;
        ++seenLoops;
    }
    PositionInfo info;
    info.setBpm(tempo);
    info.setTimeSignature(TimeSignature{4, 4});
    info.setPpqPosition(ppq);
    // The bar start assumes four beats per bar: ppq 9.5 gives 8.
    info.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
    info.setTimeInSamples(samplePosition);
    info.setTimeInSeconds(static_cast<double>(samplePosition) / 48000.0);
    info.setIsPlaying(playing);
    return info;
}

void TestPlayHead::play(double bpm)
{
    tempo = bpm;
    playing = true;
}

void TestPlayHead::loopBackTo(double position)
{
    ppq = position;
    jumpPending = true;
    jumpAnnounced = false;
}

void TestPlayHead::stop()
{
    playing = false;
}

void TestPlayHead::advance(int samples, double rate)
{
    // A jump the plug-in has not yet queried stays pending across blocks, so it is still counted
    // when the query comes later.
    if (jumpAnnounced)
        jumpPending = false;
    if (!playing)
        return;
    samplePosition += samples;
    // Beats advance by seconds times beats per second: 512 samples at 48000 Hz and 120 bpm add
    // 512/48000*2 ≈ 0.0213.
    ppq += samples / rate * tempo / 60.0;
}

std::unique_ptr<HostedPlugin> HostedPlugin::load(const Options& options, Checks& checks)
{
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (options.format == "vst3") {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(types, options.vst3Bundle);
    } else {
        format = std::make_unique<juce::LV2PluginFormat>();
        const auto found = format->searchPathsForPlugins(juce::FileSearchPath(options.lv2Folder), true, false);
        checks.expect(found.contains(options.lv2Uri), "LV2 scan of " + options.lv2Folder + " finds " + options.lv2Uri);
        format->findAllTypesForFile(types, options.lv2Uri);
    }
    // More than one type fails this check but still loads the first.
    checks.expect(types.size() == 1, "one plug-in type described (" + juce::String(types.size()) + ")");
    if (types.isEmpty())
        return nullptr;
    const auto& description = *types.getFirst();
    checks.expect(description.isInstrument && description.name == "PM-TESK", "described as the instrument " + description.name);

    juce::String error;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto instance = format->createInstanceFromDescription(description, 48000.0, 512, error);
    checks.expect(instance != nullptr, "instance created " + error);
    if (instance == nullptr)
        return nullptr;
    std::printf("[%s] instance created in %.0f ms\n", options.format.toRawUTF8(),
                juce::Time::getMillisecondCounterHiRes() - started);
    instance->enableAllBuses();
    checks.expect(instance->getTotalNumOutputChannels() == 2 && instance->acceptsMidi(),
                  "stereo output and MIDI input");
    auto host = std::make_unique<HostedPlugin>();
    // format is declared before instance, so it is destroyed after it.
    host->format = std::move(format);
    host->instance = std::move(instance);
    // The pointer targets a member of the heap-allocated host, so it stays valid as long as the
    // host lives.
    host->instance->setPlayHead(&host->playHead);
    return host;
}

void HostedPlugin::reset(double newRate, int newBlock)
{
    rate = newRate;
    block = newBlock;
    instance->releaseResources();
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);
    scratch.setSize(std::max(2, instance->getTotalNumOutputChannels()), block);
    // Reserving MIDI storage here means adding events during rendering need not grow the buffer.
    midi.ensureSize(4096);
    playHead.stop();
    // All sound off, then long enough for every tail to end.
    renderPrepared({{0, 0xB0, 120, 0}, {0, 0xB0, 123, 0}}, static_cast<int>(rate * (block == 1 ? 0.02 : 1.0)));
}

Rendered HostedPlugin::render(const std::vector<Event>& events, int length)
{
    Rendered out(length);
    renderPrepared(events, length, &out);
    return out;
}

void HostedPlugin::renderPrepared(const std::vector<Event>& events, int length, Rendered* out)
{
    for (int start = 0; start < length; start += block) {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 then 488.
        const int n = std::min(block, length - start);
        midi.clear();
        for (const auto& event : events)
            if (event.time >= start && event.time < start + n) {
                const juce::uint8 bytes[3] = {static_cast<juce::uint8>(event.status), static_cast<juce::uint8>(event.data1),
                                              static_cast<juce::uint8>(event.data2)};
                midi.addEvent(bytes, 3, event.time - start);
            }
        // The view borrows scratch's channels with n samples, so no buffer is allocated per block.
        juce::AudioBuffer<float> view(scratch.getArrayOfWritePointers(), scratch.getNumChannels(), n);
        view.clear();
        instance->processBlock(view, midi);
        if (out != nullptr) {
            std::copy_n(view.getReadPointer(0), n, out->left.data() + start);
            // With a single output channel, the right channel repeats channel 0.
            std::copy_n(view.getReadPointer(std::min(1, view.getNumChannels() - 1)), n, out->right.data() + start);
        }
        // Advancing after processBlock lets the plug-in see the position at the block's start.
        playHead.advance(n, rate);
    }
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(256) == name)
            return parameter;
    return nullptr;
}

juce::String parameterId(juce::AudioProcessorParameter& parameter)
{
    // Parameters that are not HostedAudioProcessorParameter get an empty ID.
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return {};
}

std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (!parameter->getName(256).startsWith("MIDI CC"))
            own.push_back(parameter);
    return own;
}

}  // namespace tesk::host
