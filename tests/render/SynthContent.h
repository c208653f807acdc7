#pragma once
// A content file holding the synthesized factory kit, built in the test's
// temporary folder the way the factory content is built (the same
// generator, description writer and container writer), and a render helper.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/SynthKit.h"
#include "engine/content/MonolithWriter.h"
#include "tests/support/SynthContainer.h"
#include "tools/tesk-render/OfflineRender.h"

namespace tarvo::testing {

inline constexpr int SynthKeyswitch = 26;

// ctest runs every test in its own process, several at once: each process
// writes its files into a folder of its own so none reads another's half-written file.
inline std::filesystem::path processTempDir() {
    static std::filesystem::path const dir = [] {
        std::filesystem::path const p =
            std::filesystem::path(::testing::TempDir()) / ("tesk-render-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

// Writes a container with one instrument of this description and the
// synthesized samples; returns its path (empty on failure, with a test failure added).
inline std::string writeSynthContentWith(std::string const& fileName, std::string const& description) {
    std::filesystem::path const path = processTempDir() / fileName;
    int const code = writeSynthContainer(path, {{"Test Drums", description}});
    if (code != 0) {
        ADD_FAILURE() << "cannot write " << path << ": container writer code " << code;
        return {};
    }
    return path.string();
}

// A container with one instrument made of `kits` and the synthesized samples.
inline std::string writeSynthContent(std::string const& fileName, std::vector<content::Kit> const& kits,
                                     content::DrumContent const* drums = nullptr) {
    return writeSynthContentWith(fileName, content::describeInstrument("Test Drums", kits, drums));
}

// The synthesized kit alone, as the factory content holds it.
inline std::string synthContentPath() {
    static std::string const path = writeSynthContent("render_synth.blob", {content::synthKit("Synth", SynthKeyswitch)});
    return path;
}

struct Note {
    int64_t sample;
    int key;
    int velocity;
    int64_t length = 0;  // 0: no note-off
};

inline std::vector<TimedMidi> noteEvents(std::vector<Note> const& notes) {
    std::vector<TimedMidi> events;
    for (auto const& n : notes) {
        events.push_back({n.sample, 0x90, uint8_t(n.key), uint8_t(n.velocity)});
        if (n.length > 0)
            events.push_back({n.sample + n.length, 0x80, uint8_t(n.key), 0});
    }
    std::stable_sort(events.begin(), events.end(), [](TimedMidi const& a, TimedMidi const& b) { return a.sample < b.sample; });
    return events;
}

inline RenderResult renderNotes(std::string const& content, std::vector<Note> const& notes, int64_t frames, int block = 512) {
    RenderJob job;
    job.contentPath = content;
    job.events = noteEvents(notes);
    job.frames = frames;
    job.block = block;
    RenderResult result;
    std::string error;
    EXPECT_TRUE(renderOffline(job, result, error)) << error;
    return result;
}

}  // namespace tarvo::testing
