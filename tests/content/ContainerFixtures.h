/*
 * Builds container and sample bytes for the content tests. buildContainer drives ContainerWriter
 * through begin, one addSample per sample and finish into a temporary file, then reads the whole
 * file back. rawContainer instead lays the framing out by hand, so tests can damage any single
 * part. makeWave makes repeatable interleaved integer signals and makeSample packs them low byte
 * first into a MonolithSample, which is how tests give buildContainer its audio.
 */
#pragma once
// Containers for the tests, made with the authoring writer or by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/content/MonolithWriter.h"
#include "engine/content/TEContentManager.h"
#include "tests/content/TestFiles.h"

namespace tarvo::testing {

// Mixed case on purpose: lower-case hex in the first groups and upper-case in the last. It is both
// the default header UUID here and the UUID in the hand-made tables.
inline char const* const TestUuid = "0123abcd-4567-89ef-ABCD-0123456789ab";

// A whole container written through ContainerWriter, returned as bytes.
inline std::vector<uint8_t> buildContainer(std::vector<ContainerInstrument> const& instruments,
                                           std::vector<MonolithSample> const& samples, bool compress,
                                           ContainerHeader header = {1, 1, 0, TestUuid, 0}) {
    // begin is told samples.size() up front, matching the one addSample call per sample that
    // follows, and finish closes the container.
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    ContainerWriter writer(file);
    EXPECT_EQ(writer.begin(header, instruments, samples.size()), 0);
    for (auto const& s : samples)
        EXPECT_EQ(writer.addSample(s, compress), 0) << s.name;
    EXPECT_EQ(writer.finish(), 0);
    // The position after finish is taken as the container's length, then the file is rewound and
    // read whole into the vector.
    std::vector<uint8_t> bytes(size_t(ftell(file)));
    rewind(file);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    return bytes;
}

// A container from its parts: magic, table length, table (plus padding), data.
inline std::vector<uint8_t> rawContainer(std::string const& toc, std::vector<uint8_t> const& data = {},
                                         std::string const& padding = "", uint32_t magic = TEContentManager::Magic) {
    Bytes b;
    // The length word counts padding and table together, so padding sits inside the declared
    // table. For example, a 100-byte table with 4 bytes of padding stores 104, and the data area
    // starts at 8 + 104.
    b.le32(magic).le32(uint32_t(toc.size() + padding.size())).text(toc).text(padding).add(data);
    return b.v;
}

enum class Wave { Silence, Sine, Noise, Steps };

// Interleaved integers of `bits` bits.
inline std::vector<int32_t> makeWave(Wave kind, int channels, int frames, int bits, unsigned seed = 7) {
    std::mt19937 rng(seed);
    // Largest positive value for the width: 32767 for 16 bits, 8388607 for 24.
    int32_t const top = (1 << (bits - 1)) - 1;
    std::vector<int32_t> out(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            int32_t v = 0;
            switch (kind) {
            case Wave::Silence: v = 0; break;
            // Sine at 80% of full scale, with channel c shifted by c radians so the channels
            // differ.
            case Wave::Sine: v = int32_t(std::lround(top * 0.8 * std::sin(0.013 * f + c))); break;
            // Covers the whole signed range -top-1..top: the value modulo 2*(top+1) is shifted
            // down by top+1. The fixed seed makes the noise the same on every run.
            case Wave::Noise: v = int32_t(rng() % (uint32_t(top) * 2 + 2)) - top - 1; break;
            // Square steps that switch between full positive and full negative every 37 frames,
            // divided by c+1 so each channel has its own level.
            case Wave::Steps: v = ((f / 37) % 2 ? top : -top - 1) / (c + 1); break;
            }
            // Frame-major interleaving: frame f of channel c sits at f*channels + c.
            out[size_t(f) * size_t(channels) + size_t(c)] = v;
        }
    return out;
}

inline MonolithSample makeSample(std::string name, std::vector<int32_t> const& values, int channels, int bits,
                                 float rate = 44100.0f) {
    MonolithSample s;
    s.name = std::move(name);
    s.sampleRate = rate;
    s.channels = channels;
    s.bits = bits;
    // Frames come from the value count, for example 1400 values in 2 channels give 700 frames.
    s.frames = int(values.size() / size_t(channels));
    for (int32_t v : values) {
        // Low byte first: every value takes 2 bytes, or 3 when bits is 24.
        s.data.push_back(uint8_t(v));
        s.data.push_back(uint8_t(v >> 8));
        if (bits == 24)
            s.data.push_back(uint8_t(v >> 16));
    }
    return s;
}

}  // namespace tarvo::testing
