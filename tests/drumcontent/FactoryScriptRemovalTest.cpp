// The factory drum instrument with its script, opened through the engine
// facade: removing the script that publishes the host parameters, then
// automating them and rendering, touches nothing that was freed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/SynthKit.h"
#include "engine/content/MonolithWriter.h"
#include "tests/support/SynthContainer.h"
#include "engine/facade/TEParameter.h"
#include "engine/facade/TEPub.h"

namespace {

using namespace tarvo;
using namespace tarvo::content;

// An unset TESK_SOURCE_DIR falls back to ".", so the content folders are then looked up relative
// to the directory the test runs in.
std::string sourceDir() {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

// A container with the factory script and phrases over the synthesized kit.
std::string writeFactoryContent(std::filesystem::path const& path) {
    PhraseLibrary library;
    std::string error;
    EXPECT_TRUE(readPhraseFolder(sourceDir() + "/content/phrases", library, error)) << error;
    std::ifstream in(sourceDir() + "/content/scripts/drums.txt", std::ios::binary);
    std::ostringstream script;
    script << in.rdbuf();
    std::vector<Kit> const kits = {synthKit("Synth", 26)};
    DrumContent drums;
    // EXPECT_ rather than ASSERT_ is used because gtest's ASSERT_ macros only compile in functions
    // returning void. A failure is recorded, but the path is still returned.
    EXPECT_TRUE(buildDrumContent(script.str(), kits, library, drums, error)) << error;
    std::vector<ContainerInstrument> const instruments = {{"Drums", describeInstrument("Drums", kits, &drums)}};
    EXPECT_EQ(tarvo::testing::writeSynthContainer(path, instruments, {}, "00000000-0000-4000-8000-000000000001"), 0)
        << path;
    return path.string();
}

TEST(FactoryScriptRemoval, HostParametersOfARemovedScriptAreDropped) {
    // The process id in the folder name keeps concurrent runs of the test binary from sharing or
    // deleting each other's container.
    std::filesystem::path const dir =
        std::filesystem::path(::testing::TempDir()) / ("tesk-factory-removal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string const path = writeFactoryContent(dir / "TEInstrument.blob");
    ASSERT_FALSE(path.empty());

    TEPub pub;
    ASSERT_TRUE(pub.initialiseFromBlobFile(path.c_str()));
    ASSERT_TRUE(pub.loadInstrument("Drums"));
    // The 64-frame buffers match the 64 samples that each render block below asks for.
    std::array<float, 64> left{}, right{};
    float* channels[2] = {left.data(), right.data()};
    int const counts[] = {2, 0};
    pub.setSampleRate(44100.0f);
    pub.setAudioOutputBuffers(channels, counts);
    pub.setOfflineRenderingMode(true);
    pub.startStreamingSampleData(true);
    pub.startAudio();
    // The count is taken before the removal, so the loop after it can still address every index
    // the script once published.
    size_t const published = pub.getParamsByIndex().size();
    ASSERT_GT(published, 50u) << "the drum script publishes its controls";
    // A raw pointer is kept on purpose: after the removal it stands for a host that still holds
    // the parameter object. at() throws if the script published no "volume" key.
    TEParameter* volume = pub.getParamsByKey().at("volume");

    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            pub.renderVoices(0, 64);
            pub.renderEffects(64);
        }
    };
    // The note-on (status 0x90, note 36, velocity 100) plus 20 blocks of 64 samples, 1280 samples
    // or about 29 ms, leave voices sounding when the script is removed.
    pub.receiveMidi(0x90, 36, 100, 0.0f);
    render(20);

    TEPub::ValueAtPath const removal{TEPub::ValueAtPath::Description, 1, nullptr};
    ASSERT_TRUE(pub.setValueAtPath("Scripts/0", removal));
    // Both the index list and the held parameter's index must show the removal: -1 marks a
    // parameter that is no longer attached.
    EXPECT_TRUE(pub.getParamsByIndex().empty()) << "no script publishes parameters any more";
    EXPECT_EQ(volume->getIndex(), -1);
    // Every index that was valid before is now out of range. These calls must be absorbed without
    // reaching the parameters the script owned.
    for (int i = 0; i < int(published); ++i)
        pub.setParamInTE(i, 0.5f);
    volume->setValue(0.25f);  // a host still holding the object
    pub.receiveMidi(0x90, 38, 100, 0.0f);
    render(20);
    // The value set through the held object survives the old-index writes and 20 more blocks, so
    // neither path wrote into it.
    EXPECT_NEAR(volume->getValue(), 0.25f, 1e-6f) << "a detached parameter keeps what the host set";
    std::filesystem::remove_all(dir);
}

}  // namespace
