// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the installed plug-in the way a host finds a system-wide install: the
// VST3 bundle from the system VST3 folder, the LV2 plug-in by URI after a scan
// of the system LV2 folder. Each must describe itself as PM-TESK with the
// project's version (VST3 carries it in its class info) and sound a note,
// which it can only do when it found its content by itself (the test runs
// without TESK_CONTENT_FILE, settings files or per-user data).
//
//   tesk_system_probe --vst3 <bundle> --lv2 <folder> --lv2-uri <uri> --version <x.y.z>
//
// Prints one line per check; exits non-zero when any failed.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>

namespace {

int failures = 0;

void expect(bool passed, const juce::String& what)
{
    failures += passed ? 0 : 1;
    std::printf("%s: %s\n", passed ? "ok" : "FAIL", what.toRawUTF8());
    std::fflush(stdout);
}

// The peak of the first half second after a kick (key 36) at full velocity.
float peakOfAKick(juce::AudioPluginInstance& plugin)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    plugin.enableAllBuses();
    plugin.setRateAndBufferSizeDetails(rate, block);
    plugin.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(std::max(2, plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int start = 0; start < static_cast<int>(rate / 2); start += block) {
        midi.clear();
        if (start == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(127)), 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            peak = std::max(peak, buffer.getMagnitude(channel, 0, block));
    }
    plugin.releaseResources();
    return peak;
}

void probe(juce::AudioPluginFormat& format, const juce::String& fileOrId, const juce::String& version)
{
    const auto name = format.getName();
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, fileOrId);
    expect(types.size() == 1, name + ": one plug-in described by " + fileOrId);
    if (types.isEmpty())
        return;
    const auto& description = *types.getFirst();
    expect(description.name == "PM-TESK" && description.isInstrument, name + ": the instrument " + description.name);
    // JUCE's LV2 host reads no version; lv2info checks the bundle's instead.
    if (format.getName() == "VST3")
        expect(description.version == version, name + ": version " + description.version + " (project " + version + ")");
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, 48000.0, 512, error);
    expect(instance != nullptr, name + ": instance created " + error);
    if (instance == nullptr)
        return;
    const float peak = peakOfAKick(*instance);
    expect(peak > 1.0e-3f, name + ": a kick sounds, so the content was found (peak " + juce::String(peak) + ")");
}

}  // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::map<juce::String, juce::String> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    for (const char* required : {"--vst3", "--lv2", "--lv2-uri", "--version"})
        if (options[required].isEmpty()) {
            std::fprintf(stderr, "usage: %s --vst3 <bundle> --lv2 <folder> --lv2-uri <uri> --version <x.y.z>\n", argv[0]);
            return 2;
        }

    juce::VST3PluginFormat vst3;
    probe(vst3, options["--vst3"], options["--version"]);

    juce::LV2PluginFormat lv2;
    const auto found = lv2.searchPathsForPlugins(juce::FileSearchPath(options["--lv2"]), true, false);
    expect(found.contains(options["--lv2-uri"]), "LV2: a scan of " + options["--lv2"] + " finds " + options["--lv2-uri"]);
    probe(lv2, options["--lv2-uri"], options["--version"]);

    std::printf("%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
