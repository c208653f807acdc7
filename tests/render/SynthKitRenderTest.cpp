// Renders of the synthesized factory kit through the engine facade: a golden
// render that must stay bit-exact, note onsets on their exact sample, and
// the kit's behaviour (every drum key sounds, velocity layers, round robin,
// the hi-hat choke, kit selection by keyswitch).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tests/render/SynthContent.h"

namespace {

using namespace tarvo::testing;
using tarvo::content::FirstDrumKey;

constexpr int Rate = 44100;

uint64_t hashSignal(tarvo::RenderResult const& r) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a over the float bits
    for (auto const* channel : {&r.left, &r.right}) {
        for (float v : *channel) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            for (int i = 0; i < 4; ++i)
                h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
        }
    }
    return h;
}

double energy(tarvo::RenderResult const& r, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < to && i < int64_t(r.left.size()); ++i)
        sum += double(r.left[size_t(i)]) * r.left[size_t(i)] + double(r.right[size_t(i)]) * r.right[size_t(i)];
    return sum;
}

int64_t firstSound(tarvo::RenderResult const& r) {
    for (size_t i = 0; i < r.left.size(); ++i)
        if (r.left[i] != 0.0f || r.right[i] != 0.0f)
            return int64_t(i);
    return -1;
}

float peak(tarvo::RenderResult const& r, int64_t from, int64_t to) {
    float p = 0.0f;
    for (int64_t i = from; i < to && i < int64_t(r.left.size()); ++i)
        p = std::max({p, std::fabs(r.left[size_t(i)]), std::fabs(r.right[size_t(i)])});
    return p;
}

// A fixed groove over every drum key, with velocity layers, round robin,
// note-offs and a choked open hat. Level, pan law and gain ramps have tests of
// their own (tests/voice/PlaybackTest.cpp); this hash guards whatever else
// the render does. A changed hash needs a reason: find the change that
// explains it (and a test that pins the new behaviour) before recording the
// new value printed by the failure, never re-record just to make it pass.
TEST(SynthKitRender, GoldenRenderIsBitExact) {
    std::vector<Note> notes;
    for (int drum = 0; drum < 16; ++drum)
        notes.push_back({int64_t(drum) * 4410 + 37, FirstDrumKey + drum, 30 + drum * 6, drum % 3 ? 2000 : 0});
    notes.push_back({80000, FirstDrumKey + 2, 100, 0});  // snare again: the other take
    notes.push_back({84000, FirstDrumKey + 10, 90, 0});  // open hat ...
    notes.push_back({90000, FirstDrumKey + 6, 70, 500}); // ... choked by the closed hat
    auto const result = renderNotes(synthContentPath(), notes, 2 * Rate);
    ASSERT_EQ(result.left.size(), size_t(2 * Rate));
    ASSERT_GT(peak(result, 0, 2 * Rate), 0.05f) << "the golden render is silent";
    // Rendering twice gives the same output: nothing depends on timing or threads.
    EXPECT_EQ(hashSignal(result), hashSignal(renderNotes(synthContentPath(), notes, 2 * Rate)));
    // Fades (note-offs, the choke) are applied per sample inside each render call.
    constexpr uint64_t Golden = 0x69a6cdf30b812b8cull;
    EXPECT_EQ(hashSignal(result), Golden) << "new hash: 0x" << std::hex << hashSignal(result);
}

struct OnsetCase {
    int64_t sample;
    int block;
};

class NoteOnsets : public ::testing::TestWithParam<OnsetCase> {};

// A note sounds from its own sample on: not a render block or a host block
// early or late, wherever it falls in them.
TEST_P(NoteOnsets, LandOnTheirExactSample) {
    OnsetCase const c = GetParam();
    auto const result = renderNotes(synthContentPath(), {{c.sample, FirstDrumKey, 127}}, c.sample + 2000, c.block);
    EXPECT_EQ(firstSound(result), c.sample);
}

INSTANTIATE_TEST_SUITE_P(Table, NoteOnsets,
                         ::testing::Values(OnsetCase{0, 512}, OnsetCase{1, 512}, OnsetCase{63, 512}, OnsetCase{64, 512},
                                           OnsetCase{65, 512}, OnsetCase{511, 512}, OnsetCase{512, 512},
                                           OnsetCase{1000, 512}, OnsetCase{1000, 1}, OnsetCase{1000, 100},
                                           OnsetCase{44099, 4096}));

TEST(SynthKitRender, EveryDrumKeySoundsAndNoOtherKey) {
    for (int key = FirstDrumKey - 1; key <= FirstDrumKey + 16; ++key) {
        auto const result = renderNotes(synthContentPath(), {{0, key, 100}}, 4000);
        bool const drumKey = key >= FirstDrumKey && key < FirstDrumKey + 16;
        if (drumKey)
            EXPECT_GT(peak(result, 0, 4000), 0.01f) << "key " << key << " is silent";
        else
            EXPECT_EQ(peak(result, 0, 4000), 0.0f) << "key " << key << " sounds";
    }
}

TEST(SynthKitRender, HarderHitsPlayLouderLayers) {
    for (int drum : {0, 2, 6}) {
        auto const soft = renderNotes(synthContentPath(), {{0, FirstDrumKey + drum, 20}}, 8000);
        auto const hard = renderNotes(synthContentPath(), {{0, FirstDrumKey + drum, 120}}, 8000);
        EXPECT_GT(peak(hard, 0, 8000), 1.5f * peak(soft, 0, 8000)) << "drum " << drum;
    }
}

TEST(SynthKitRender, RepeatedSnareAlternatesBetweenTakes) {
    // Three identical snare hits a second apart: takes 1, 2, 1.
    int const snare = FirstDrumKey + 2;
    auto const r = renderNotes(synthContentPath(), {{0, snare, 100}, {Rate, snare, 100}, {2 * Rate, snare, 100}}, 3 * Rate);
    auto hit = [&](int i) {
        return std::vector<float>(r.left.begin() + i * Rate, r.left.begin() + i * Rate + Rate / 2);
    };
    ASSERT_GT(peak(r, 0, Rate / 2), 0.01f);
    EXPECT_NE(hit(0), hit(1)) << "the second hit played the same take";
    EXPECT_EQ(hit(0), hit(2)) << "the third hit did not return to the first take";
}

TEST(SynthKitRender, ClosedHatChokesOpenHat) {
    int const closed = FirstDrumKey + 6, open = FirstDrumKey + 10;
    int64_t const chokeAt = Rate / 10;
    // After the closed hat has died away (0.15 s), only a ringing open hat is left.
    int64_t const from = chokeAt + Rate / 4, to = chokeAt + Rate / 2;
    auto const alone = renderNotes(synthContentPath(), {{0, open, 100}}, to);
    auto const choked = renderNotes(synthContentPath(), {{0, open, 100}, {chokeAt, closed, 100}}, to);
    ASSERT_GT(energy(alone, from, to), 1e-3) << "the open hat does not ring";
    EXPECT_LT(energy(choked, from, to), 1e-4 * energy(alone, from, to));
}

TEST(SynthKitRender, KeyswitchSelectsTheKit) {
    // Two kits: the synth kit on 24 (the default) and a retuned copy on 25.
    auto high = tarvo::content::synthKit("High", 25);
    for (auto& sound : high.sounds)
        sound->tune = 7.0;
    std::string const content =
        writeSynthContent("render_two_kits.blob", {tarvo::content::synthKit("Low", 24), high});
    int const tom = FirstDrumKey + 7;
    auto const byDefault = renderNotes(content, {{100, tom, 100}}, 6000);
    auto const switched = renderNotes(content, {{0, 25, 100}, {100, tom, 100}}, 6000);
    auto const back = renderNotes(content, {{0, 25, 100}, {50, 24, 100}, {100, tom, 100}}, 6000);
    ASSERT_GT(peak(byDefault, 0, 6000), 0.01f);
    ASSERT_GT(peak(switched, 0, 6000), 0.01f);
    EXPECT_NE(byDefault.left, switched.left);
    EXPECT_EQ(byDefault.left, back.left);
}

}  // namespace
