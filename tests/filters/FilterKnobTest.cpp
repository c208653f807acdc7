// SPDX-License-Identifier: GPL-3.0-or-later
// The drummer's "filter" knob on the synthesized kit with the factory drum
// script and phrases, driven through the engine facade as a host does: at
// 100 the kit renders bit for bit as without the filters, lower values
// darken it, and a sweep from 100 to 0 while a groove plays adds no click.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "engine/facade/TEParameter.h"
#include "engine/facade/TEPub.h"
#include "tests/render/SynthContent.h"

namespace {

using namespace tarvo;
using namespace tarvo::testing;

constexpr int Rate = 44100;
constexpr int GrooveKey = 60;  // the style's first groove

std::string readSource(std::string const& relative) {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string drumDescription() {
    content::PhraseLibrary library;
    std::string error;
    char const* root = std::getenv("TESK_SOURCE_DIR");
    EXPECT_TRUE(content::readPhraseFolder(std::string(root != nullptr ? root : ".") + "/content/phrases", library, error))
        << error;
    auto const kit = content::synthKit("Synth", SynthKeyswitch);
    content::DrumContent drums;
    EXPECT_TRUE(content::buildDrumContent(readSource("content/scripts/drums.txt"), {kit}, library, drums, error)) << error;
    return content::describeInstrument("Test Drums", {kit}, &drums);
}

// The description with every group's filter line left out.
std::string withoutFilters(std::string const& description) {
    std::istringstream in(description);
    std::string line, out;
    int removed = 0;
    while (std::getline(in, line)) {
        bool const filter = line.rfind("      'Filters'", 0) == 0;
        removed += filter;
        if (!filter)
            out += line + "\n";
    }
    EXPECT_GT(removed, 10) << "every drum group has its filter";
    return out;
}

std::string const& content(bool filters) {
    static std::string const with = writeSynthContentWith("knob_with.blob", drumDescription());
    static std::string const without = writeSynthContentWith("knob_without.blob", withoutFilters(drumDescription()));
    return filters ? with : without;
}

struct Stereo {
    std::vector<float> left, right;
};

// Holds the groove key from the start with the host stopped (the phrase
// runs on its own count) and sets "filter" to knob(sample) before each block.
Stereo groove(std::string const& path, int64_t frames, std::function<int(int64_t)> const& knob) {
    Stereo out{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    TEPub engine;
    EXPECT_TRUE(engine.initialiseFromBlobFile(path.c_str()));
    auto const names = engine.getInstrumentNames();
    if (names.empty() || !engine.loadInstrument(names.front().c_str())) {
        ADD_FAILURE() << "no instrument in " << path;
        return out;
    }
    engine.startStreamingSampleData(true);
    float* channels[2] = {out.left.data(), out.right.data()};
    static int const Counts[] = {2, 0};
    engine.setSampleRate(float(Rate));
    engine.setAudioOutputBuffers(channels, Counts);
    engine.startAudio();
    TEParameter* filter = engine.getParamsByKey().at("filter");
    int last = -1;
    TEPub::TransportInfo transport;
    for (int64_t pos = 0; pos < frames; pos += 64) {
        int const n = int(std::min<int64_t>(64, frames - pos));
        if (int const k = knob(pos); k != last) {
            filter->setValue(float(k) / 100.0f);
            last = k;
        }
        engine.syncToHostTransport(transport);
        if (pos == 0)
            engine.receiveMidi(0x90, GrooveKey, 110, 0.0f);
        channels[0] = out.left.data() + pos;
        channels[1] = out.right.data() + pos;
        engine.renderVoices(0, n);
        engine.renderEffects(n);
        engine.drainScriptMessages();
    }
    return out;
}

// Energy of the second difference (what a click is made of) in [from, to).
double roughness(Stereo const& s, size_t from, size_t to) {
    double sum = 0.0;
    for (auto const* x : {&s.left, &s.right})
        for (size_t i = std::max<size_t>(from, 2); i < to && i < x->size(); ++i) {
            double const d = double((*x)[i]) - 2.0 * (*x)[i - 1] + (*x)[i - 2];
            sum += d * d;
        }
    return sum;
}

double energy(Stereo const& s) {
    double sum = 0.0;
    for (size_t i = 0; i < s.left.size(); ++i)
        sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return sum;
}

TEST(FilterKnob, AtHundredTheKitIsBitIdenticalToTheKitWithoutFilters) {
    int64_t const frames = 3 * Rate;
    auto const with = groove(content(true), frames, [](int64_t) { return 100; });
    auto const without = groove(content(false), frames, [](int64_t) { return 100; });
    ASSERT_GT(energy(without), 1.0) << "the groove plays";
    EXPECT_EQ(with.left, without.left);
    EXPECT_EQ(with.right, without.right);
}

TEST(FilterKnob, LowerValuesDarkenTheKit) {
    int64_t const frames = 2 * Rate;
    auto const open = groove(content(true), frames, [](int64_t) { return 100; });
    auto const half = groove(content(true), frames, [](int64_t) { return 50; });
    auto const closed = groove(content(true), frames, [](int64_t) { return 0; });
    double const r100 = roughness(open, 0, size_t(frames)), r50 = roughness(half, 0, size_t(frames)),
                 r0 = roughness(closed, 0, size_t(frames));
    ASSERT_GT(r100, 0.0);
    // Second differences weigh a tone by (2 sin(πf/rate))²: a 2.2 kHz cutoff
    // takes away most of a drum kit's roughness, 195 Hz nearly all of it.
    EXPECT_LT(r50, 0.3 * r100);
    EXPECT_LT(r0, 0.01 * r100);
    EXPECT_GT(energy(closed), 0.02 * energy(open)) << "the kick's body passes";
}

TEST(FilterKnob, SweepFromHundredToZeroDuringTheGrooveIsClickFree) {
    int64_t const frames = 4 * Rate;
    // From 100 down one step every 20 ms after half a second, then back up
    // to 100 at 3 s (the filters switch off once they are open again).
    auto knob = [](int64_t pos) {
        int64_t const step = (pos - Rate / 2) / (Rate / 50);
        if (pos < Rate / 2)
            return 100;
        if (pos >= 3 * Rate)
            return 100;
        return int(std::max<int64_t>(0, 100 - step));
    };
    auto const swept = groove(content(true), frames, knob);
    auto const dry = groove(content(true), frames, [](int64_t) { return 100; });
    // A low-pass can only take roughness away: any 10 ms window that is
    // rougher than the same window of the dry groove holds a click.
    size_t const window = Rate / 100;
    for (size_t at = 0; at + window <= size_t(frames); at += window) {
        double const wet = roughness(swept, at, at + window), reference = roughness(dry, at, at + window);
        EXPECT_LE(wet, 1.1 * reference + 1e-9) << "window at " << at << " (" << double(at) / Rate << " s)";
    }
    // The sweep does reach the bottom: the end of it is much smoother.
    EXPECT_LT(roughness(swept, size_t(2.6 * Rate), size_t(2.9 * Rate)),
              0.05 * roughness(dry, size_t(2.6 * Rate), size_t(2.9 * Rate)));
    // Back at 100 the filters glide open before they switch off: the render
    // stays close to one whose filters stay on, gliding to 99.
    auto const staying = groove(content(true), frames, [&](int64_t pos) { return pos >= 3 * Rate ? 99 : knob(pos); });
    double difference = 0.0, level = 0.0;
    for (size_t i = size_t(3 * Rate); i < size_t(frames); ++i) {
        difference += std::pow(double(swept.left[i]) - staying.left[i], 2.0);
        level += std::pow(double(staying.left[i]), 2.0);
    }
    ASSERT_GT(level, 0.0);
    EXPECT_LT(std::sqrt(difference / level), 0.05);
}

}  // namespace
