// The factory content sources: velocity splits, reading a recorded kit's
// drumkit.xml, and the kit table that maps kit instruments to drum sounds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/render/SynthContent.h"

#include "content/kitgen/HydrogenKit.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/KitTable.h"
#include "content/kitgen/SynthKit.h"
#include "engine/model/Description.h"
#include "engine/model/Module.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo::content;
using Ranges = std::vector<std::pair<int, int>>;

struct SplitCase {
    std::vector<double> bounds;
    Ranges expected;
};

class VelocitySplits : public ::testing::TestWithParam<SplitCase> {};

// Compares the whole list of inclusive (low, high) velocity pairs, so a gap, an overlap or a wrong
// count of layers fails alike.
TEST_P(VelocitySplits, CoverEveryVelocityOnce) {
    EXPECT_EQ(velocityRanges(GetParam().bounds), GetParam().expected);
}

// The expected highs match rounding each bound times 127 down: 0.202899 × 127 ≈ 25.8 gives 25, and
// 0.001 × 127 ≈ 0.13 gives 0, so that layer's range (1, 0) is empty.
INSTANTIATE_TEST_SUITE_P(Table, VelocitySplits,
                         ::testing::Values(SplitCase{{1.0}, {{1, 127}}}, SplitCase{{0.5, 1.0}, {{1, 63}, {64, 127}}},
                                           SplitCase{{0.202899, 0.369565, 0.731884, 0.865942, 1.0},
                                                     {{1, 25}, {26, 46}, {47, 92}, {93, 109}, {110, 127}}},
                                           // A layer below one velocity step owns nothing.
                                           SplitCase{{0.001, 1.0}, {{1, 0}, {1, 127}}},
                                           // A last bound short of 1 still reaches 127.
                                           SplitCase{{0.5, 0.9}, {{1, 63}, {64, 127}}}));

// One kit covering the reader's cases: an escaped ampersand, an author spread over two lines, kick
// layers listed loud before soft, a hat whose layer sits outside any instrumentComponent with
// pan_L/pan_R instead of pan, and an instrument with no layer at all.
std::string const KitXml = R"(<?xml version="1.0"?>
<drumkit_info>
 <name>Test</name>
 <author>Ann Author &amp;
   Bo Builder</author>
 <license>GPL</license>
 <instrumentList>
  <instrument>
   <id>0</id><name>Kick &amp; Co</name><volume>0.5</volume><pan>-1</pan>
   <instrumentComponent>
    <layer><filename>k-hard.wav</filename><min>0.5</min><max>1</max><gain>1</gain></layer>
    <layer><filename>k-soft.wav</filename><min>0</min><max>0.5</max><gain>0.5</gain></layer>
   </instrumentComponent>
  </instrument>
  <instrument>
   <id>1</id><name>Old Hat</name><pan_L>0.5</pan_L><pan_R>1</pan_R>
   <layer><filename>hat.flac</filename></layer>
  </instrument>
  <instrument><id>2</id><name>Empty</name></instrument>
 </instrumentList>
</drumkit_info>
)";

// The kick's layers come back ordered by velocity, soft (min 0) before hard (min 0.5), although
// the file lists the hard one first.
TEST(RecordedKit, ReadsInstrumentsAndLayersInVelocityOrder) {
    std::vector<HydrogenInstrument> kit;
    std::string error;
    ASSERT_TRUE(parseHydrogenKit(KitXml, kit, error)) << error;
    ASSERT_EQ(kit.size(), 2u);  // the instrument without a layer is left out
    EXPECT_EQ(kit[0].name, "Kick & Co");
    EXPECT_DOUBLE_EQ(kit[0].volume, 0.5);
    EXPECT_DOUBLE_EQ(kit[0].pan, -1.0);
    ASSERT_EQ(kit[0].layers.size(), 2u);
    EXPECT_EQ(kit[0].layers[0].file, "k-soft.wav");
    EXPECT_DOUBLE_EQ(kit[0].layers[0].gain, 0.5);
    EXPECT_EQ(kit[0].layers[1].file, "k-hard.wav");
    EXPECT_EQ(kit[1].name, "Old Hat");
    // The expected 0.5 equals pan_R minus pan_L (1 − 0.5).
    EXPECT_DOUBLE_EQ(kit[1].pan, 0.5);  // left level 0.5, right 1: half right
}

TEST(RecordedKit, RefusesAFileWithoutInstruments) {
    std::vector<HydrogenInstrument> kit;
    std::string error;
    // Empty text, a document without an instrument list, an unclosed instrument and an instrument
    // without layers must each fail and leave an error message.
    for (std::string const xml : {"", "<drumkit_info></drumkit_info>", "<instrumentList><instrument></instrumentList>",
                                  "<instrumentList><instrument><name>x</name></instrument></instrumentList>"}) {
        EXPECT_FALSE(parseHydrogenKit(xml, kit, error)) << xml;
        EXPECT_FALSE(error.empty());
    }
}

class KitTable : public ::testing::Test {
protected:
    // Each test starts from an emptied kit_table folder holding only kits/Test/drumkit.xml, so a
    // table naming "Missing" really finds no folder.
    void SetUp() override {
        dir_ = tarvo::testing::processTempDir() / "kit_table";
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "kits" / "Test");
        std::ofstream(dir_ / "kits" / "Test" / "drumkit.xml") << KitXml;
    }
    // Writes the table to kits.json and loads it against the kits folder; with require on, a kit
    // folder that is not there is an error rather than a skipped kit.
    bool load(std::string const& table, bool require, FactoryContent& out, std::string& error) {
        std::ofstream(dir_ / "kits.json") << table;
        return loadKitTable((dir_ / "kits.json").string(), {(dir_ / "kits").string(), require}, out, error);
    }
    fs::path dir_;
};

TEST_F(KitTable, MapsKitInstrumentsToDrums) {
    FactoryContent content;
    std::string error;
    // Three kits: one recorded from "Test", one naming a folder that does not exist, and one
    // synthesized.
    ASSERT_TRUE(load(R"({"instrument": "X", "single_layer_db": [-6, 0], "kits": [
        {"name": "T", "keyswitch": 30, "hydrogen": "Test",
         "sounds": {"bass drum 1": {"from": "Kick & Co", "volume_db": 1.5}, "hihat 1": {"from": "Old Hat", "tune": 2}}},
        {"name": "Gone", "keyswitch": 31, "hydrogen": "Missing", "sounds": {}},
        {"name": "S", "keyswitch": 29, "synth": true}]})",
                     false, content, error))
        << error;
    ASSERT_EQ(content.kits.size(), 2u);
    ASSERT_EQ(content.skipped.size(), 1u);  // the missing kit is left out, not fatal
    Kit const& kit = content.kits[0];
    // sounds is indexed by drum: slot 0 here holds "bass drum 1", slot 1 was never named, and slot
    // 6 holds "hihat 1".
    ASSERT_TRUE(kit.sounds[0].has_value());
    EXPECT_FALSE(kit.sounds[1].has_value());
    auto const& kick = kit.sounds[0]->alternates.at(0);
    ASSERT_EQ(kick.size(), 2u);
    // Sample paths carry the kit folder in front; highVel 63 is the soft layer's max of 0.5 run
    // through the same split as VelocitySplits.
    EXPECT_EQ(kick[0].sample, "Test/k-soft.wav");
    EXPECT_EQ(kick[0].highVel, 63);
    // 20 · log10(0.5) ≈ −6.02 dB.
    EXPECT_NEAR(kick[0].volumeDb, -6.02, 0.01);  // the layer's gain of 0.5
    // The table's trim; the kit's own instrument volume (0.5) is no part of
    // the level design, which sets every layer at build time.
    EXPECT_DOUBLE_EQ(kit.sounds[0]->volumeDb, 1.5);
    // The lone hat sample is split into the two level bands.
    auto const& hat = kit.sounds[6]->alternates.at(0);
    // single_layer_db [−6, 0] gives a one-layer instrument two bands of the same file, the first
    // at −6 dB.
    ASSERT_EQ(hat.size(), 2u);
    EXPECT_EQ(hat[0].sample, hat[1].sample);
    EXPECT_DOUBLE_EQ(hat[0].volumeDb, -6.0);
    EXPECT_DOUBLE_EQ(kit.sounds[6]->tune, 2.0);
    // k-soft, k-hard and hat.flac; the hat's second band reuses its file instead of adding a
    // fourth sample.
    EXPECT_EQ(content.samples.size(), 3u);  // two kick layers and the hat, once each
}

TEST_F(KitTable, RefusesInconsistentTables) {
    struct Case {
        char const* table;
        bool require;
        char const* message;
    };
    // In order: a missing kit with require on, every kit skipped, "kick" not in the drum names, an
    // unknown instrument, a keyswitch among the drum keys, two equal keyswitches, a kit with
    // neither hydrogen nor synth, a kit without a name, and a top level that is not an object.
    Case const cases[] = {
        {R"({"kits": [{"name": "G", "keyswitch": 30, "hydrogen": "Missing", "sounds": {}}]})", true, "hydrogen-data"},
        {R"({"kits": [{"name": "G", "keyswitch": 30, "hydrogen": "Missing", "sounds": {}}]})", false, "no kit left"},
        {R"({"kits": [{"name": "T", "keyswitch": 30, "hydrogen": "Test", "sounds": {"kick": {"from": "Old Hat"}}}]})",
         false, "not a drum name"},
        {R"({"kits": [{"name": "T", "keyswitch": 30, "hydrogen": "Test", "sounds": {"clap": {"from": "Nobody"}}}]})",
         false, "no instrument \"Nobody\""},
        {R"({"kits": [{"name": "A", "keyswitch": 40, "synth": true}]})", false, "below the drum keys"},
        {R"({"kits": [{"name": "A", "keyswitch": 20, "synth": true}, {"name": "B", "keyswitch": 20, "synth": true}]})",
         false, "distinct"},
        {R"({"kits": [{"name": "A", "keyswitch": 20}]})", false, "needs \"synth\""},
        {R"({"kits": [{"keyswitch": 20, "synth": true}]})", false, "name"},
        {R"([1, 2])", false, "not a kit table"},
    };
    for (auto const& c : cases) {
        FactoryContent content;
        std::string error;
        // Only a substring of the error is checked, so wording around it may change.
        EXPECT_FALSE(load(c.table, c.require, content, error)) << c.table;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.table << "\nerror: " << error;
    }
}

TEST(RecordedKit, ReadsTheKitsOwnNameAuthorAndLicence) {
    HydrogenKitInfo const info = readHydrogenKitInfo(KitXml);
    EXPECT_EQ(info.name, "Test");  // not an instrument's name
    // The author keeps its line break and indent exactly as written in the XML.
    EXPECT_EQ(info.author, "Ann Author &\n   Bo Builder");
    EXPECT_EQ(info.license, "GPL");
    // Without top-level kit fields the reader returns all three empty rather than failing or
    // borrowing the instrument's name.
    HydrogenKitInfo const bare = readHydrogenKitInfo("<instrumentList><instrument><name>Kick</name><author>x</author>");
    EXPECT_TRUE(bare.name.empty() && bare.author.empty() && bare.license.empty());
}

// Every kit's credit reaches the instrument description, so the content file
// names who made the recordings it carries.
TEST_F(KitTable, DescriptionCarriesTheKitsCredits) {
    FactoryContent content;
    std::string error;
    ASSERT_TRUE(load(R"({"kits": [
        {"name": "T", "keyswitch": 30, "hydrogen": "Test", "sounds": {"bass drum 1": {"from": "Kick & Co"}}},
        {"name": "S", "keyswitch": 29, "synth": true}]})",
                     false, content, error))
        << error;
    ASSERT_EQ(content.kits.size(), 2u);
    // Unlike readHydrogenKitInfo, the credit collapses the author's line break and indent into one
    // space.
    EXPECT_EQ(content.kits[0].credit, "Test by Ann Author & Bo Builder, licence GPL");
    EXPECT_NE(content.kits[1].credit.find("synthesized"), std::string::npos) << content.kits[1].credit;

    std::string const text = describeInstrument("Drums", content.kits);
    tarvo::SamplePool pool;
    // The pool takes the voice pool together with the function that deletes it.
    pool.adoptVoicePool(new tarvo::VoicePool, [](tarvo::VoicePool* p) { delete p; });
    auto* instrument = static_cast<tarvo::Instrument*>(tarvo::deserialize(text.c_str(), &pool));
    ASSERT_NE(instrument, nullptr) << text.substr(0, 400);
    ASSERT_NE(instrument->editorData.get(), nullptr);
    // The instrument's editorData holds every kit's credit, joined as "Kits: name: credit; …" and
    // ending with a full stop.
    std::string const credits = instrument->editorData.get();
    EXPECT_EQ(credits, "Kits: T: " + content.kits[0].credit + "; S: " + content.kits[1].credit + ".");
    // The instrument from deserialize is released through Module::destruct.
    tarvo::Module::destruct(instrument);
}

TEST(FactoryDescription, ReadsBackWithTheDrumsOnTheirKeys) {
    // A single synthesized kit on keyswitch 26 is enough to check group order and key mapping.
    Kit const kit = synthKit("Synth", 26);
    std::string const text = describeInstrument("Drums", {kit});
    tarvo::SamplePool pool;
    pool.adoptVoicePool(new tarvo::VoicePool, [](tarvo::VoicePool* p) { delete p; });
    auto* instrument = static_cast<tarvo::Instrument*>(tarvo::deserialize(text.c_str(), &pool));
    ASSERT_NE(instrument, nullptr) << text.substr(0, 400);
    auto const* groups = instrument->getList(tarvo::Instrument::kGroups);
    auto const* voiceGroups = instrument->getList(tarvo::Instrument::kVoiceGroups);
    // g runs over the instrument's groups, which are expected to come drum by drum with one group
    // for each take of that drum.
    int g = 0;
    for (int drum = 0; drum < DrumCount; ++drum) {
        int const takes = int(kit.sounds[size_t(drum)]->alternates.size());
        for (int take = 0; take < takes; ++take, ++g) {
            auto const* group = static_cast<tarvo::Group*>(groups->at(g));
            ASSERT_NE(group, nullptr) << "missing group for " << DrumNames[size_t(drum)];
            std::string expected = std::string("Synth ") + DrumNames[size_t(drum)];
            // A number is added to the group's name only when the drum has more than one take,
            // counting from 1.
            if (takes > 1)
                expected += " " + std::to_string(take + 1);
            EXPECT_STREQ(group->name.get(), expected.c_str());
            auto const* zones = group->getList(tarvo::Group::kZones);
            ASSERT_GT(zones->size(), 0);
            for (int z = 0; z < zones->size(); ++z) {
                auto const* zone = static_cast<tarvo::Zone*>(zones->at(z));
                // Every zone of a drum's group sits on that drum's single key, FirstDrumKey plus
                // the drum index.
                EXPECT_EQ(zone->lowKey, FirstDrumKey + drum);
                EXPECT_EQ(zone->highKey, FirstDrumKey + drum);
            }
            // Hi-hats choke each other; nothing else is in an exclusive group.
            auto const* vg = static_cast<tarvo::VoiceGroup*>(voiceGroups->at(group->voiceGroup));
            ASSERT_NE(vg, nullptr);
            EXPECT_EQ(vg->exclusiveGroup, isHihat(drum) ? 1 : 0) << expected;
        }
    }
    // Nothing may follow the last drum's groups.
    EXPECT_EQ(groups->size(), g);
    tarvo::Module::destruct(instrument);
}

}  // namespace
