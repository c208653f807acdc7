// The factory content's levels, measured on offline renders through the
// engine facade: every phrase of the library in every kit at velocity 127
// peaks at or below -1 dBFS (simultaneous hits and ringing tails included),
// no phrase at velocity 100 is more than 3 dB quieter than its kit's
// average, every drum's level rises with velocity (24 dB or more for kick
// and snare), and no sample carries a DC offset.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/KitLevels.h"
#include "content/kitgen/PhraseLibrary.h"
#include "tools/tesk-render/OfflineRender.h"

namespace {

using namespace tarvo;

constexpr double Rate = 44100.0;
constexpr double Tempo = 150.0;
constexpr int64_t Bar = 70560;  // 4/4 at 150 bpm
constexpr int WhiteKeys[content::PhraseSlots] = {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83};
constexpr int StyleKeys[4] = {61, 63, 66, 68};

// The kits the factory content was built with: name and keyswitch.
std::vector<std::pair<std::string, int>> builtKits() {
    std::vector<std::pair<std::string, int>> kits;
    std::ifstream in(TESK_FACTORY_KITS);
    std::string name;
    int key = 0;
    while (in >> name >> key)
        kits.emplace_back(name, key);
    return kits;
}

content::PhraseLibrary const& library() {
    static content::PhraseLibrary const lib = [] {
        content::PhraseLibrary l;
        std::string error;
        char const* root = std::getenv("TESK_SOURCE_DIR");
        EXPECT_TRUE(content::readPhraseFolder(std::string(root ? root : ".") + "/content/phrases", l, error)) << error;
        return l;
    }();
    return lib;
}

struct PhraseLevel {
    std::string name;
    double peakDb = -200.0;
    double loudnessDb = -200.0;  // mean square over the phrase's bars
};

double toDb(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -200.0; }

// Renders every phrase of one character in one kit, one after another on
// the host's bar lines (an ending is followed by a bar of rest), and
// measures each.
std::vector<PhraseLevel> renderCharacter(int kitKey, int character, int velocity) {
    auto const& c = library().characters[size_t(character)];
    std::vector<TimedMidi> events = {{0, 0x90, uint8_t(kitKey), 100}, {100, 0x80, uint8_t(kitKey), 0}};
    struct Segment {
        std::string name;
        int64_t start, length;
    };
    std::vector<Segment> segments;
    int64_t start = Bar;
    for (size_t s = 0; s < c.styles.size(); ++s) {
        for (int slot = 0; slot < content::PhraseSlots; ++slot) {
            auto const& phrase = *c.styles[s].slots[size_t(slot)];
            int64_t const length = phrase.bars * Bar;
            int64_t const press = start - Bar / 2;
            if (slot == 0) {
                events.push_back({press, 0x90, uint8_t(StyleKeys[s]), 100});
                events.push_back({press + 50, 0x80, uint8_t(StyleKeys[s]), 0});
            }
            events.push_back({press + 100, 0x90, uint8_t(WhiteKeys[slot]), uint8_t(velocity)});
            events.push_back({start + length - 1, 0x80, uint8_t(WhiteKeys[slot]), 0});
            segments.push_back({c.id + "/" + c.styles[s].title + "/" + std::to_string(slot + 1) + " " + phrase.title,
                                start, length});
            start += length + (phrase.kind == content::PhraseKind::End ? Bar : 0);
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](TimedMidi const& a, TimedMidi const& b) { return a.sample < b.sample; });
    RenderJob job;
    job.contentPath = TESK_FACTORY_CONTENT;
    job.rate = Rate;
    job.timeline = Timeline(Tempo);
    job.events = events;
    job.frames = start + 2 * Bar;
    job.sets = {{"Scripts/0/character", std::to_string(character)}};
    RenderResult r;
    std::string error;
    EXPECT_TRUE(renderOffline(job, r, error)) << error;
    std::vector<PhraseLevel> levels;
    for (auto const& seg : segments) {
        PhraseLevel level;
        level.name = seg.name;
        double peak = 0.0, sum = 0.0;
        for (int64_t i = seg.start; i < seg.start + seg.length && i < int64_t(r.left.size()); ++i) {
            double const l = r.left[size_t(i)], rr = r.right[size_t(i)];
            peak = std::max({peak, std::fabs(l), std::fabs(rr)});
            sum += 0.5 * (l * l + rr * rr);
        }
        level.peakDb = toDb(peak);
        level.loudnessDb = 10.0 * std::log10(std::max(sum / double(seg.length), 1e-20));
        levels.push_back(level);
    }
    return levels;
}

class KitLevels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        for (auto const& [name, key] : builtKits())
            if (key == GetParam())
                return;
        GTEST_SKIP() << "the factory content was built without the kit on key " << GetParam()
                     << " (install hydrogen-data for the recorded kits)";
    }
};

TEST_P(KitLevels, EveryPhraseAtVelocity127PeaksBelowMinusOneDbfs) {
    double worst = -200.0;
    std::string worstName;
    for (size_t c = 0; c < library().characters.size(); ++c)
        for (auto const& p : renderCharacter(GetParam(), int(c), 127)) {
            EXPECT_LE(p.peakDb, -1.0) << p.name;
            EXPECT_GT(p.peakDb, -40.0) << p.name << " is (nearly) silent";
            if (p.peakDb > worst) {
                worst = p.peakDb;
                worstName = p.name;
            }
        }
    std::printf("loudest phrase: %s at %.2f dBFS\n", worstName.c_str(), worst);
}

TEST_P(KitLevels, NoPhraseAtVelocity100IsMoreThan3DbQuieterThanTheKitAverage) {
    std::vector<PhraseLevel> all;
    for (size_t c = 0; c < library().characters.size(); ++c)
        for (auto const& p : renderCharacter(GetParam(), int(c), 100))
            all.push_back(p);
    double mean = 0.0;
    for (auto const& p : all)
        mean += p.loudnessDb / double(all.size());
    for (auto const& p : all)
        EXPECT_GE(p.loudnessDb, mean - 3.0) << p.name << " at " << p.loudnessDb << " dB against the kit's average of "
                                            << mean << " dB";
    std::printf("kit average loudness %.2f dB\n", mean);
}

// Single hits of every drum at velocities 1, 9, 17, ... 121 and 127, a
// second apart (each rings out before the next): the level rises with
// velocity, by a clear step over 16 velocities, 24 dB or more from 1 to 127
// for kick and snare; and the hardest hits keep the kit's design balance
// (each drum's peak against its design level, the same for every drum
// within the spread the pan law gives a panned drum).
TEST_P(KitLevels, EveryDrumRisesWithVelocityAndKeepsTheDesignBalance) {
    constexpr int64_t Spacing = 44100;
    std::vector<int> velocities;
    for (int v = 1; v <= 121; v += 8)
        velocities.push_back(v);
    velocities.push_back(127);
    std::vector<double> offsets;  // peak at velocity 127 against the design level
    for (int drum = 0; drum < content::DrumCount; ++drum) {
        std::vector<TimedMidi> events = {{0, 0x90, uint8_t(GetParam()), 100}, {100, 0x80, uint8_t(GetParam()), 0}};
        for (size_t i = 0; i < velocities.size(); ++i)
            events.push_back({int64_t(i + 1) * Spacing, 0x90, uint8_t(content::FirstDrumKey + drum), uint8_t(velocities[i])});
        RenderJob job;
        job.contentPath = TESK_FACTORY_CONTENT;
        job.rate = Rate;
        job.stopped = true;
        job.events = events;
        job.frames = int64_t(velocities.size() + 1) * Spacing;
        RenderResult r;
        std::string error;
        ASSERT_TRUE(renderOffline(job, r, error)) << error;
        std::vector<double> peaks;
        for (size_t i = 0; i < velocities.size(); ++i) {
            double peak = 0.0;
            for (int64_t k = int64_t(i + 1) * Spacing; k < int64_t(i + 2) * Spacing; ++k)
                peak = std::max({peak, std::fabs(double(r.left[size_t(k)])), std::fabs(double(r.right[size_t(k)]))});
            peaks.push_back(toDb(peak));
        }
        for (size_t i = 1; i < peaks.size(); ++i)
            EXPECT_GT(peaks[i], peaks[i - 1]) << "drum " << drum << " velocity " << velocities[i];
        for (size_t i = 2; i + 1 < peaks.size(); ++i)
            EXPECT_GE(peaks[i], peaks[i - 2] + 1.0) << "drum " << drum << " velocities " << velocities[i - 2] << " and "
                                                   << velocities[i];
        if (drum == 0 || drum == 2) {
            EXPECT_GE(peaks.back() - peaks.front(), 24.0) << "drum " << drum;
        }
        offsets.push_back(peaks.back() - content::DrumPeakDb[size_t(drum)]);
    }
    for (size_t drum = 1; drum < offsets.size(); ++drum)
        EXPECT_NEAR(offsets[drum], offsets[0], 2.0) << "drum " << drum << " is out of the kit's balance";
}

INSTANTIATE_TEST_SUITE_P(Kits, KitLevels, ::testing::Values(24, 25, 26),
                         [](auto const& info) { return "Key" + std::to_string(info.param); });

// The content build takes every offset out: no sample of any kit the kit
// table names (the recorded ones when installed) averages away from zero.
TEST(KitSamples, CarryNoDcOffset) {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    content::FactoryContent factory;
    content::KitTableOptions options;
    options.hydrogenDir = "/usr/share/hydrogen/data/drumkits";
    std::string error;
    ASSERT_TRUE(content::loadKitTable(std::string(root ? root : ".") + "/content/kits.json", options, factory, error)) << error;
    std::vector<content::SampleAudio> samples;
    ASSERT_TRUE(content::prepareKitSamples(factory, samples, error)) << error;
    ASSERT_FALSE(samples.empty());
    for (auto const& s : samples) {
        double sum = 0.0;
        for (float v : s.frames)
            sum += v;
        EXPECT_LT(std::fabs(sum / double(std::max<size_t>(s.frames.size(), 1))), 1e-4) << s.name;
    }
}

}  // namespace
