// Any bytes as what a host or a preset folder hands the plug-in: the first
// byte picks the door (even: the host's saved state, odd: a preset file), the
// rest is the document. Whatever it holds, the processor stays usable: its own
// state saves and restores again, and a block with a note renders finite.
//
// The processor plays a small instrument made at start-up from the
// synthesized kit and the drum script, so state reaches real parameters
// without the factory content build. Home and XDG folders point into a
// private temporary folder.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/PhraseLibrary.h"
#include "content/kitgen/SynthKit.h"
#include "engine/content/MonolithWriter.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/SynthContainer.h"
#include "plugin/base/PluginProcessorBase.h"
#include "plugin/base/ProgramFiles.h"
#include "plugin/te/ContentLocator.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace {

namespace fs = std::filesystem;

fs::path folder;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRuntime;
std::unique_ptr<juce::AudioProcessor> processor;

[[noreturn]] void fail(std::string const& why) {
    std::fprintf(stderr, "fuzz_state set-up: %s\n", why.c_str());
    std::abort();
}

std::string readText(fs::path const& path) {
    std::string text;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

void writeContent(fs::path const& path) {
    using namespace tarvo;
    std::string error;
    std::vector<content::Kit> const kits = {content::synthKit("Synth", 26)};
    content::PhraseLibrary library;
    content::DrumContent drums;
    fs::path const source = TESK_SOURCE_DIR;
    if (!content::readPhraseFolder((source / "content/phrases").string(), library, error) ||
        !content::buildDrumContent(readText(source / "content/scripts/drums.txt"), kits, library, drums, error))
        fail(error);
    std::string const description = content::describeInstrument("Fuzz Drums", kits, &drums);

    if (tarvo::testing::writeSynthContainer(path, {{"Fuzz Drums", description}}) != 0)
        fail("cannot write the content " + path.string());
}

void renderOneBlock() {
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, juce::uint8(100)), 0);
    processor->processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::silenceEngineText();
    folder = fs::temp_directory_path() / ("tesk-fuzz-state-" + std::to_string(getpid()));
    fs::create_directories(folder / "config");
    fs::create_directories(folder / "data");
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder / "system").c_str(), 1);
    writeContent(folder / "TEInstrument.blob");
    setenv(tesk::ContentLocator::CONTENT_ENVIRONMENT_VARIABLE, (folder / "TEInstrument.blob").c_str(), 1);

    juceRuntime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    processor.reset(createPluginFilter());
    processor->setRateAndBufferSizeDetails(44100.0, 64);
    processor->prepareToPlay(44100.0, 64);
    std::atexit([] {
        processor.reset();
        juceRuntime.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    bool const presetDoor = (data[0] & 1) != 0;
    ++data;
    --size;
    if (!presetDoor) {
        processor->setStateInformation(data, int(size));
    } else {
        juce::File const file((folder / "fuzz.json").string());
        file.replaceWithData(data, size);
        try {
            juce::var const document = tesk::ProgramFiles::readPresetDocument(file);
            auto* state = dynamic_cast<tesk::PluginProcessorBase*>(processor.get());
            if (state == nullptr)
                __builtin_trap();
            state->processStateInformation(document.getDynamicObject(), false);
        } catch (tesk::ProgramError const&) {
            // refused with a message: nothing applied
        }
    }
    renderOneBlock();

    // What it now holds saves, and that saved state restores and renders.
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    processor->setStateInformation(saved.getData(), int(saved.getSize()));
    renderOneBlock();
    return 0;
}
