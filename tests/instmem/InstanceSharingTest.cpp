// Engines over the same content share what they only read (the transformed
// impulses of their convolutions): each still renders exactly what it
// renders alone, losing one leaves the other playing, and different content
// files never share.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/MonolithWriter.h"
#include "engine/dsp/convolution/SharedImpulses.h"
#include "engine/facade/TEPub.h"

namespace {

using tarvo::SharedImpulses;

constexpr int Block = 64;

// A sine on key 60 through an effect bus whose convolution plays "room"
// (noise longer than the convolution's head stage, so its tail stage works too).
std::string const kRoomKit =
    "{ 'Module':'Instrument', 'Name':'room', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':8 } ],"
    "  'Groups':[ { 'Module':'Group', 'Output':-1, 'Zones':["
    "    { 'Module':'Zone', 'Sample':'sine', 'Root Key':60, 'Low Key':0, 'High Key':127 } ] } ],"
    "  'FX Busses':[ { 'Module':'EffectBus', 'Effects':[ { 'Module':'EffectConvolution', 'Impulse':'room',"
    "    'Dry':0, 'Wet':1 } ] } ] }";

tarvo::MonolithSample sample(std::string name, int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    tarvo::MonolithSample s;
    s.name = std::move(name);
    s.frames = frames;
    for (int f = 0; f < frames; ++f) {
        int const v = seed == 0 ? int(std::lround(20000.0 * std::sin(2.0 * M_PI * 441.0 / 44100.0 * f)))
                                : int(noise(rng) * std::exp(-4.0 * f / frames));
        s.data.push_back(uint8_t(v));
        s.data.push_back(uint8_t(uint16_t(int16_t(v)) >> 8));
    }
    return s;
}

// A content file whose "room" impulse is noise of the given seed; every file
// carries the same content set UUID, so only the file tells them apart.
class Content {
public:
    explicit Content(unsigned roomSeed) {
        static int counter = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("tesk-instmem-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "TEInstrument.blob").string();
        FILE* file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::vector<tarvo::MonolithSample> const samples = {sample("sine", 22050, 0), sample("room", 9000, roomSeed)};
        tarvo::ContainerWriter writer(file);
        EXPECT_EQ(writer.begin({1, 1, 0, "0123abcd-4567-89ef-abcd-0123456789ab", 0}, {{"room", kRoomKit}},
                               samples.size()),
                  0);
        for (auto const& s : samples)
            EXPECT_EQ(writer.addSample(s, true), 0);
        EXPECT_EQ(writer.finish(), 0);
        std::fclose(file);
    }
    ~Content() { std::filesystem::remove_all(folder_); }
    std::string const& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

// One engine over a content file: a note on key 60 at `noteBlock`, then
// blocks rendered one at a time (offline, so every run sees the same data).
class Engine {
public:
    explicit Engine(std::string const& path, int noteBlock = 0) : noteBlock_(noteBlock) {
        EXPECT_TRUE(pub.initialiseFromBlobFile(path.c_str()));
        EXPECT_TRUE(pub.loadInstrument("room"));
        pub.setSampleRate(44100.0f);
        pointers[0] = left.data();
        pointers[1] = right.data();
        int const counts[] = {2, 0};
        pub.setAudioOutputBuffers(pointers, counts);
        pub.setOfflineRenderingMode(true);
        pub.startStreamingSampleData(true);
        pub.startAudio();
    }
    // Renders the next block and appends its left channel to `out`.
    void renderBlock(std::vector<float>& out) {
        if (rendered_++ == noteBlock_)
            pub.receiveMidi(0x90, 60, 100, 0.0f);
        left.fill(0.0f);
        right.fill(0.0f);
        pub.renderVoices(0, Block);
        pub.renderEffects(Block);
        out.insert(out.end(), left.begin(), left.end());
    }

    tarvo::TEPub pub;

private:
    std::array<float, Block> left{};
    std::array<float, Block> right{};
    float* pointers[2] = {};
    int noteBlock_;
    int rendered_ = 0;
};

constexpr int Blocks = 400;  // past the impulse's end, so the tail stage has played

std::vector<float> renderAlone(std::string const& path) {
    Engine engine(path);
    std::vector<float> out;
    for (int b = 0; b < Blocks; ++b)
        engine.renderBlock(out);
    return out;
}

double energy(std::vector<float> const& v) {
    double sum = 0.0;
    for (float x : v)
        sum += double(x) * x;
    return sum;
}

// Two engines over one file, rendering in turn (the second one's note later,
// so state mixed between them would show): the first renders what it renders
// alone, both play one set of spectra, and it keeps playing when the other goes.
TEST(InstanceSharing, EnginesOverOneFileShareSpectraAndRenderAsAlone) {
    Content content(1);
    std::vector<float> const alone = renderAlone(content.path());
    ASSERT_GT(energy(alone), 1.0) << "the convolution must be heard for the comparison to mean anything";
    ASSERT_EQ(SharedImpulses::instance().liveEntries(), 0) << "the last engine gone frees its spectra";

    auto first = std::make_unique<Engine>(content.path());
    size_t const bytesOfOne = SharedImpulses::instance().liveBytes();
    auto second = std::make_unique<Engine>(content.path(), 7);
    EXPECT_EQ(SharedImpulses::instance().liveEntries(), 1);
    EXPECT_EQ(SharedImpulses::instance().liveBytes(), bytesOfOne);
    EXPECT_GT(bytesOfOne, size_t(0));

    std::vector<float> together, other;
    for (int b = 0; b < Blocks; ++b) {
        first->renderBlock(together);
        if (second != nullptr)
            second->renderBlock(other);
        if (b == Blocks / 2)
            second.reset();  // mid-tail: the first keeps its spectra and its own state
    }
    EXPECT_EQ(together, alone);
    EXPECT_EQ(SharedImpulses::instance().liveEntries(), 1);
    first.reset();
    EXPECT_EQ(SharedImpulses::instance().liveEntries(), 0);
}

// Different files never share, even with one content set UUID, one sample
// name and equal sizes: each engine plays its own file's impulse.
TEST(InstanceSharing, DifferentFilesDoNotShare) {
    Content a(1), b(2);
    std::vector<float> const aloneB = renderAlone(b.path());
    Engine engineA(a.path());
    Engine engineB(b.path());
    EXPECT_EQ(SharedImpulses::instance().liveEntries(), 2);
    std::vector<float> outA, outB;
    for (int i = 0; i < Blocks; ++i) {
        engineA.renderBlock(outA);
        engineB.renderBlock(outB);
    }
    EXPECT_EQ(outB, aloneB);
    EXPECT_NE(outA, outB);
}

// Message threads of two instances load the same content at once: both end
// with one set of spectra and render what one renders alone.
TEST(InstanceSharing, ConcurrentLoadsShareAndRenderAsAlone) {
    Content content(3);
    std::vector<float> const alone = renderAlone(content.path());
    std::unique_ptr<Engine> engines[2];
    std::vector<float> outs[2];
    {
        std::jthread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::jthread([&, t] {
                engines[t] = std::make_unique<Engine>(content.path());
                for (int b = 0; b < Blocks; ++b)
                    engines[t]->renderBlock(outs[t]);
            });
    }
    EXPECT_EQ(SharedImpulses::instance().liveEntries(), 1);
    EXPECT_EQ(outs[0], alone);
    EXPECT_EQ(outs[1], alone);
}

}  // namespace
