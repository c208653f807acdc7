// The drum script playing phrases through the script engine offline: phrase
// starts on the host's bar line, swing, speed, mute and solo, latch and the
// transport, and every control the editor binds to. The instrument is the
// factory drum script with a small phrase library written here, so note
// positions can be checked to the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitDescription.h"
#include "engine/script/OfflinePlayer.h"
#include "engine/script/Script.h"

namespace {

using namespace tarvo;
using namespace tarvo::content;

constexpr int Rate = 48000;
constexpr int64_t Bar = 96000;       // 4/4 at 120 bpm
constexpr int64_t TickSamples = 25;  // 960 ticks a quarter of 24,000 samples
constexpr int EighthsKey = 62;       // phrase slot 2

std::string readSource(char const* relative) {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Slot 1 a kick on the bar line, slot 2 adds straight eighth hats; the
// other slots repeat slot 1 so every key has a phrase.
std::string testLibraryText() {
    std::string text = "character t \"Test\" meter 4/4 grid 16 swing 8\nstyle \"One\"\nstyle \"Two\"\n"
                       "phrase 1 loop \"Kick\"\n  kick 9...............\n"
                       "phrase 2 loop \"Eighths\" from 1\n  hat 9.9.9.9.9.9.9.9.\n";
    for (int slot = 3; slot <= PhraseSlots; ++slot)
        text += "phrase " + std::to_string(slot) + " loop \"Same\" from 1\n";
    return text;
}

std::string drumDescription() {
    PhraseLibrary library;
    std::string error;
    EXPECT_TRUE(parsePhraseText(testLibraryText(), ".", "test", library, error)) << error;
    Kit kit;
    kit.name = "Synth";
    kit.keyswitch = 26;
    DrumContent drums;
    EXPECT_TRUE(buildDrumContent(readSource("content/scripts/drums.txt"), {kit}, library, drums, error)) << error;
    return describeInstrument("Test Drums", {}, &drums);
}

struct Played {
    int64_t sample;
    int key;
};

std::vector<Played> notes(OfflinePlayer const& player, int key = -1) {
    std::vector<Played> out;
    for (auto const& line : player.lines()) {
        std::istringstream in(line.text);
        std::string word;
        int64_t sample = 0;
        int k = 0;
        if (in >> word >> sample >> k && word == "note" && (key < 0 || k == key))
            out.push_back({sample, k});
    }
    return out;
}

class DrumPlayer {
public:
    explicit DrumPlayer(bool playing) : player_(description().c_str(), float(Rate), 120.0) {
        player_.context().playing = playing;
        player_.context().barStart = 0.0;
        player_.context().songPosition = 0.0;
        EXPECT_NE(player_.script(0), nullptr);
        if (Script* s = player_.script(0)) {
            EXPECT_TRUE(s->isCompiled()) << s->getStatus();
        }
        player_.start();
    }
    static std::string const& description() {
        static std::string const text = drumDescription();
        return text;
    }
    // Sets a control by its key to a plain value, as the host would.
    void set(char const* key, double plain) {
        Script* s = player_.script(0);
        ASSERT_NE(s, nullptr);
        int const index = s->findParameter(key);
        ASSERT_GE(index, 4) << key;
        Param const& p = s->getParameterList()[index];
        double const value = p.type == Param::Normalized ? (plain - p.min) / (p.max - p.min) : plain;
        s->setNumber(index, value);
    }
    void setTransport(bool playing) {
        player_.context().playing = playing;
        ++player_.context().syncCounter;
    }
    OfflinePlayer& player() { return player_; }

private:
    OfflinePlayer player_;
};

TEST(DrumPhrase, KeyPressedMidBarStartsOnTheNextBarLine) {
    DrumPlayer drums(true);
    drums.player().play({{30000, EighthsKey, 100, 2 * Bar}}, 2 * Bar);
    auto const played = notes(drums.player());
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front().sample, Bar);
    auto const kicks = notes(drums.player(), 36);
    ASSERT_FALSE(kicks.empty());
    EXPECT_EQ(kicks.front().sample, Bar);
}

TEST(DrumPhrase, KeyPressedWhileStoppedStartsAtOnce) {
    DrumPlayer drums(false);
    drums.player().play({{30000, EighthsKey, 100, Bar}}, Bar);
    auto const played = notes(drums.player());
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front().sample, 30000);
}

struct FeelCase {
    char const* name;
    double swing;
    double speed;           // 0 half, 1 normal, 2 double
    int64_t secondHat;      // samples after the bar line
};

class DrumFeel : public ::testing::TestWithParam<FeelCase> {};

TEST_P(DrumFeel, SecondHatLandsWhereSwingAndSpeedPutIt) {
    FeelCase const& c = GetParam();
    DrumPlayer drums(true);
    drums.set("swing", c.swing);
    drums.set("speed", c.speed);
    drums.player().play({{100, EighthsKey, 100, 2 * Bar}}, 2 * Bar);
    auto const hats = notes(drums.player(), 42);
    ASSERT_GE(hats.size(), 2u);
    EXPECT_EQ(hats[0].sample, Bar);
    EXPECT_EQ(hats[1].sample - hats[0].sample, c.secondHat);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrumFeel,
    ::testing::Values(
        // An eighth is 480 ticks; swing moves the off-beat by up to half of it.
        FeelCase{"Straight", 0, 1, 480 * TickSamples},
        FeelCase{"HalfSwing", 50, 1, (480 + 120) * TickSamples},
        FeelCase{"FullSwing", 100, 1, (480 + 240) * TickSamples},
        FeelCase{"DoubleSpeed", 0, 2, 240 * TickSamples},
        FeelCase{"HalfSpeed", 0, 0, 960 * TickSamples}),
    [](auto const& info) { return std::string(info.param.name); });

struct MixCase {
    char const* name;
    char const* key;
    int kicks, hats;  // in one bar of the eighths phrase
};

class DrumMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(DrumMix, MuteAndSoloSilenceTheRightInstruments) {
    MixCase const& c = GetParam();
    DrumPlayer drums(true);
    if (c.key[0] != 0)
        drums.set(c.key, 1);
    drums.player().play({{100, EighthsKey, 100, 2 * Bar}}, 2 * Bar);
    EXPECT_EQ(notes(drums.player(), 36).size(), size_t(c.kicks));
    EXPECT_EQ(notes(drums.player(), 42).size(), size_t(c.hats));
}

INSTANTIATE_TEST_SUITE_P(Cases, DrumMix,
                         ::testing::Values(MixCase{"Neither", "", 1, 8}, MixCase{"MuteHat", "mute7", 1, 0},
                                           MixCase{"MuteKick", "mute1", 0, 8}, MixCase{"SoloKick", "solo1", 1, 0},
                                           MixCase{"SoloHat", "solo7", 0, 8}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(DrumPhrase, SoloStateFollowsSolo) {
    DrumPlayer drums(true);
    drums.set("solo3", 1);
    drums.player().play({}, 128);
    Script* s = drums.player().script(0);
    EXPECT_EQ(s->getNumber(s->findParameter("solostate3")), 1.0);
    EXPECT_EQ(s->getNumber(s->findParameter("solostate4")), 0.0);
}

TEST(DrumPhrase, ReleaseStopsUnlessLatched) {
    for (bool latch : {false, true}) {
        DrumPlayer drums(true);
        drums.set("latch", latch ? 1 : 0);
        // Held through the first bar of the phrase, released in the second.
        drums.player().play({{100, EighthsKey, 100, Bar + 30000}}, 4 * Bar);
        size_t const afterRelease = notes(drums.player(), 36).size();
        EXPECT_EQ(afterRelease, latch ? 3u : 1u) << (latch ? "latched" : "not latched");
    }
}

TEST(DrumPhrase, TransportStopEndsThePhrase) {
    DrumPlayer drums(true);
    drums.set("latch", 1);
    drums.player().play({{100, EighthsKey, 100, 1000}}, Bar + 30000);
    drums.setTransport(false);
    drums.player().play({}, 3 * Bar);
    auto const kicks = notes(drums.player(), 36);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks.front().sample, Bar);
}

}  // namespace
