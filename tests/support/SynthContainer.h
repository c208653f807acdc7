#pragma once
// The synthesized kit as a content container: the fixture content of tests and
// fuzzers that must not depend on recorded kits. Free of the test framework,
// so the fuzzers use it too.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "content/kitgen/SynthKit.h"
#include "engine/content/MonolithWriter.h"

namespace tarvo::testing {

// Every sample of the synthesized kit as the container stores it (16-bit mono).
inline std::vector<MonolithSample> synthKitContainerSamples() {
    std::vector<MonolithSample> out;
    for (auto const& k : content::synthesizeKitSamples()) {
        MonolithSample s;
        s.name = k.name;
        s.sampleRate = float(content::SynthSampleRate);
        s.frames = int(k.frames.size());
        s.data.reserve(k.frames.size() * 2);
        for (int16_t v : k.frames) {
            s.data.push_back(uint8_t(uint16_t(v) & 0xFF));
            s.data.push_back(uint8_t(uint16_t(v) >> 8));
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Writes a container holding `instruments`, the synthesized kit and `extra`
// samples to `path`, compressed. Returns the writer's code: 0 on success, -1
// when the file cannot be opened.
inline int writeSynthContainer(std::filesystem::path const& path, std::vector<ContainerInstrument> const& instruments,
                               std::vector<MonolithSample> const& extra = {},
                               char const* uuid = "00000000-0000-4000-8000-000000000000") {
    std::vector<MonolithSample> samples = synthKitContainerSamples();
    samples.insert(samples.end(), extra.begin(), extra.end());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return -1;
    ContainerHeader header;
    header.uuid = uuid;
    ContainerWriter writer(out);
    int code = writer.begin(header, instruments, samples.size());
    for (size_t i = 0; code == 0 && i < samples.size(); ++i)
        code = writer.addSample(samples[i], true);
    if (code == 0)
        code = writer.finish();
    std::fclose(out);
    return code;
}

}  // namespace tarvo::testing
