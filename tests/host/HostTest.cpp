// A headless plug-in host that loads the installed PM-TESK bundle of one
// format and checks what a strict validator checks: the parameter list with
// keys and ranges, sound from a note and from a phrase key, every block size
// and sample rate, a transport that plays, loops and stops, automation from
// another thread while audio runs, state that survives a round trip byte for
// byte, no allocation while processing, and the reported latency.
//
//   tesk_host_test --format vst3|lv2 --vst3 <bundle> --lv2 <folder> --lv2-uri <uri>
//
// Prints one line per check and exits non-zero when any failed.

#include "AllocationCounter.h"
#include "HostSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

namespace tesk::host {
namespace {

constexpr int NOTE_ON = 0x90;
constexpr int NOTE_OFF = 0x80;
constexpr int KICK = 36;
constexpr int SNARE = 38;
constexpr int PHRASE_KEY = 60;  // the first phrase of the current style
constexpr double BASE_RATE = 48000.0;
constexpr int BASE_BLOCK = 512;

// Some of the controls the factory content's script declares, as a host must
// see them: menus and a switch with their steps, knobs with their ranges.
struct ExpectedParameter {
    const char* key;
    const char* name;
    int steps;  // 0: continuous
    const char* textAtZero;
    const char* textAtOne;
};
const ExpectedParameter EXPECTED_PARAMETERS[] = {
    {"kit", "kit", 3, "Rock", "Synth"},
    {"speed", "speed", 3, "Half", "Double"},
    {"latch", "latch", 2, "Off", "On"},
    {"swing", "swing", 0, "0", "100"},
    {"volume", "volume", 0, "-40", "6"},
    {"tune1", "tune1", 0, "-12", "12"},
};

// VST3 hosts read display texts from the plug-in; LV2 hosts read step names,
// normalised ranges and the IDs (our keys) from the bundle's description.
void checkParameters(Checks& checks, juce::AudioPluginInstance& plugin, bool isLV2)
{
    for (const auto& expected : EXPECTED_PARAMETERS) {
        auto* parameter = findParameter(plugin, expected.name);
        checks.expect(parameter != nullptr, juce::String("parameter listed: ") + expected.name);
        if (parameter == nullptr)
            continue;
        if (isLV2)
            checks.expect(parameterId(*parameter).endsWith(expected.key),
                          juce::String("parameter ID is its key: ") + parameterId(*parameter));
        const int steps = parameter->getNumSteps();
        if (expected.steps > 0)
            checks.expect(steps == expected.steps, juce::String(expected.name) + " has " + juce::String(expected.steps)
                                                       + " steps (host sees " + juce::String(steps) + ")");
        else
            checks.expect(steps > 1000, juce::String(expected.name) + " is continuous");
        const auto low = parameter->getText(0.0f, 64);
        const auto high = parameter->getText(1.0f, 64);
        // LV2 describes steps by name; a continuous value only by 0..1.
        const bool rangeSeen = isLV2 && expected.steps == 0
                                   ? low.getFloatValue() == 0.0f && high.getFloatValue() == 1.0f
                                   : low.startsWith(expected.textAtZero) && high.startsWith(expected.textAtOne);
        checks.expect(rangeSeen, juce::String(expected.name) + " range " + low + " .. " + high);
        checks.expect(parameter->isAutomatable(), juce::String(expected.name) + " is automatable");
    }
}

// Sample-accurate notes: the onset of a note sent at sample p lies exactly p
// samples after the onset of the same note sent at sample 0, plus nothing
// but the latency the plug-in reports.
void checkSoundAndLatency(Checks& checks, HostedPlugin& host)
{
    host.reset(BASE_RATE, BASE_BLOCK);
    // Once prepared: the factory drums' convolution reverb renders whole
    // 64-sample blocks.
    const int latency = host.plugin().getLatencySamples();
    checks.expect(latency == 64, "reports latency " + juce::String(latency) + " (one engine block)");

    const auto reference = host.render({{0, NOTE_ON, KICK, 100}}, 8192);
    const int referenceOnset = reference.firstAbove(1.0e-5f);
    checks.expect(reference.peak() > 1.0e-3f, "a note produces sound (peak " + juce::String(reference.peak()) + ")");
    checks.expect(reference.finite(), "note output is finite and free of denormals");

    constexpr int offset = 333;
    host.reset(BASE_RATE, BASE_BLOCK);
    const auto shifted = host.render({{offset, NOTE_ON, KICK, 100}}, 8192);
    const int shiftedOnset = shifted.firstAbove(1.0e-5f);
    checks.expect(referenceOnset >= 0 && shiftedOnset == referenceOnset + offset,
                  "a note at sample " + juce::String(offset) + " starts there (onsets " + juce::String(referenceOnset)
                      + " and " + juce::String(shiftedOnset) + ")");

    // A held phrase key keeps playing hits long after any single hit ended.
    host.reset(BASE_RATE, BASE_BLOCK);
    const int second = static_cast<int>(BASE_RATE);
    const auto phrase = host.render({{0, NOTE_ON, PHRASE_KEY, 100}}, 4 * second);
    host.reset(BASE_RATE, BASE_BLOCK);
    const auto single = host.render({{0, NOTE_ON, KICK, 100}}, 4 * second);
    const float phraseLate = phrase.energy(2 * second, 4 * second);
    const float singleLate = single.energy(2 * second, 4 * second);
    checks.expect(phrase.peak() > 1.0e-3f && phrase.finite(), "the phrase key produces sound");
    checks.expect(phraseLate > 100.0f * singleLate + 1.0e-3f,
                  "the phrase keeps playing 2..4 s after its key (energy " + juce::String(phraseLate)
                      + ", a single hit " + juce::String(singleLate) + ")");
}

void checkBlockSizesAndRates(Checks& checks, HostedPlugin& host)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (int block : {1, 17, 64, 480, 4096}) {
            host.reset(rate, block);
            // A shorter run for one-sample blocks keeps the test quick.
            const int length = static_cast<int>(rate * (block == 1 ? 0.05 : 0.2));
            const auto output = host.render({{0, NOTE_ON, SNARE, 110}, {length / 2, NOTE_OFF, SNARE, 0}}, length);
            checks.expect(output.finite() && output.peak() > 1.0e-3f,
                          juce::String(rate / 1000.0, 1) + " kHz, blocks of " + juce::String(block) + ": sound, finite, no denormals");
        }
    }
}

void checkTransport(Checks& checks, HostedPlugin& host)
{
    host.reset(BASE_RATE, BASE_BLOCK);
    auto& transport = host.transport();
    transport.play(120.0);
    auto played = host.render({{0, NOTE_ON, KICK, 100}}, 24000);
    transport.loopBackTo(0.0);
    auto looped = host.render({{0, NOTE_ON, SNARE, 100}}, 24000);
    transport.stop();
    auto stopped = host.render({}, 24000);
    checks.expect(played.finite() && looped.finite() && stopped.finite() && played.peak() > 1.0e-3f
                      && looped.peak() > 1.0e-3f,
                  "transport plays, loops back and stops with finite sound");
    checks.expect(transport.loopsSeen() == 1, "the host's loop jump reached the plug-in's play head");
}

void checkAutomationWhileRunning(Checks& checks, HostedPlugin& host)
{
    host.reset(BASE_RATE, 256);
    std::atomic<bool> running{true};
    std::atomic<long> changes{0};
    auto parameters = ownParameters(host.plugin());
    std::thread automation([&] {
        std::mt19937 random(4711);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (running.load()) {
            for (auto* parameter : parameters) {
                parameter->setValue(value(random));
                ++changes;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    bool finite = true;
    for (int round = 0; round < 40; ++round)
        finite = host.render({{0, NOTE_ON, KICK + round % 12, 100}}, 2400).finite() && finite;
    running = false;
    automation.join();
    checks.expect(finite && changes.load() > 100, "random automation of every parameter from another thread while "
                                                  "audio runs (" + juce::String(changes.load()) + " changes)");
}

void checkState(Checks& checks, HostedPlugin& host)
{
    host.reset(BASE_RATE, BASE_BLOCK);
    auto* kit = findParameter(host.plugin(), "kit");
    auto* volume = findParameter(host.plugin(), "volume");
    if (kit == nullptr || volume == nullptr) {
        checks.expect(false, "state: parameters to change exist");
        return;
    }
    kit->setValue(1.0f);
    volume->setValue(0.25f);
    host.render({}, BASE_BLOCK);  // hosts deliver parameter changes while processing
    juce::MemoryBlock saved;
    host.plugin().getStateInformation(saved);

    kit->setValue(0.0f);
    volume->setValue(0.9f);
    host.render({}, BASE_BLOCK);
    juce::MemoryBlock changed;
    host.plugin().getStateInformation(changed);
    checks.expect(changed != saved, "changed values change the state");
    host.plugin().setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    host.render({}, BASE_BLOCK);
    juce::MemoryBlock again;
    host.plugin().getStateInformation(again);
    checks.expect(saved.getSize() > 0 && saved == again,
                  "state save, restore, save is byte-identical (" + juce::String(saved.getSize()) + " bytes)");
}

// 100,000 nested arrays as the plug-in's state: JUCE's JSON parser alone
// recurses once per level and would overflow the host's stack. VST3 states
// reach the plug-in through the component's setState; JUCE's host wraps the
// component's bytes in its own document, which is built here around them.
void checkHostileState(Checks& checks, HostedPlugin& host, bool isLV2)
{
    if (isLV2)
        return;  // the bare LV2 host (lv2/RawLv2Host.cpp) restores it through the state interface
    juce::MemoryBlock before;
    host.plugin().getStateInformation(before);
    const juce::String hostile = juce::String::repeatedString("[", 100000) + juce::String::repeatedString("]", 100000);
    juce::MemoryBlock component(hostile.toRawUTF8(), hostile.getNumBytesAsUTF8());
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary(state, wrapped);
    host.plugin().setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    host.render({}, BASE_BLOCK);
    juce::MemoryBlock after;
    host.plugin().getStateInformation(after);
    checks.expect(after == before, "a state of 100,000 nested arrays is refused and changes nothing");
}

void checkNoAllocation(Checks& checks, HostedPlugin& host)
{
    host.reset(BASE_RATE, BASE_BLOCK);
    host.render({{0, NOTE_ON, KICK, 100}}, BASE_BLOCK * 8);  // the first blocks may settle host caches
    long allocations = 0;
    {
        const auto notes = host.prepareEvents({{10, NOTE_ON, SNARE, 100}, {200, NOTE_ON, PHRASE_KEY, 90},
                                               {300, NOTE_OFF, SNARE, 0}});
        AllocationCounter counter;
        host.renderPrepared(notes, BASE_BLOCK * 16);
        allocations = counter.count();
    }
    checks.expect(allocations == 0, "no allocation while processing 16 blocks with notes and a phrase ("
                                        + juce::String(allocations) + " counted, malloc "
                                        + (AllocationCounter::countsMalloc() ? "included" : "not seen") + ")");
}

// A preset file every instantiation scans: as deep as a hostile state.
void placeHostilePreset()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data == nullptr || *data == '\0')
        return;
    const auto file = juce::File(juce::String::fromUTF8(data)).getChildFile("Ardvo/PM-TESK/Presets/Deep.patch");
    file.getParentDirectory().createDirectory();
    file.replaceWithText(juce::String::repeatedString("[", 100000));
}

int run(const Options& options)
{
    Checks checks(options.format);
    placeHostilePreset();
    auto host = HostedPlugin::load(options, checks);
    if (host == nullptr)
        return checks.summary();
    checkParameters(checks, host->plugin(), options.format == "lv2");
    checkSoundAndLatency(checks, *host);
    checkBlockSizesAndRates(checks, *host);
    checkTransport(checks, *host);
    checkAutomationWhileRunning(checks, *host);
    checkState(checks, *host);
    checkHostileState(checks, *host, options.format == "lv2");
    checkNoAllocation(checks, *host);
    host.reset();
    return checks.summary();
}

}  // namespace
}  // namespace tesk::host

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto options = tesk::host::Options::parse(argc, argv);
    if (!options.valid()) {
        std::fprintf(stderr, "usage: %s --format vst3|lv2 --vst3 <bundle> --lv2 <folder> --lv2-uri <uri>\n", argv[0]);
        return 2;
    }
    return tesk::host::run(options);
}
