// "decay" through the drum groups' envelope, rendered through the facade
// with the factory drum script: 100 plays the kit exactly as it sounds
// without the envelope, lower values shorten hits, and a note-off lets a hit
// ring on instead of cutting it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/PhraseLibrary.h"
#include "tests/render/SynthContent.h"

namespace {

using namespace tarvo::testing;
using tarvo::content::FirstDrumKey;

constexpr int Rate = 44100;
constexpr int Cymbal = 13;  // "cymbal 1": a long hit

std::string readSource(char const* relative) {
    char const* root = std::getenv("TESK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The synthesized kit with the drum script, as the factory content is built.
std::string scriptedDescription() {
    std::string text = "character t \"Test\" meter 4/4 grid 16 swing 8\nstyle \"One\"\n";
    for (int slot = 1; slot <= tarvo::content::PhraseSlots; ++slot)
        text += "phrase " + std::to_string(slot) + " loop \"Kick\"\n  kick 9...............\n";
    tarvo::content::PhraseLibrary library;
    std::string error;
    EXPECT_TRUE(tarvo::content::parsePhraseText(text, ".", "test", library, error)) << error;
    auto const kit = tarvo::content::synthKit("Synth", SynthKeyswitch);
    tarvo::content::DrumContent drums;
    EXPECT_TRUE(tarvo::content::buildDrumContent(readSource("content/scripts/drums.txt"), {kit}, library, drums, error))
        << error;
    return tarvo::content::describeInstrument("Test Drums", {kit}, &drums);
}

// The same description with the envelope lines left out.
std::string withoutEnvelope(std::string const& description) {
    std::istringstream in(description);
    std::string line, out;
    int removed = 0;
    while (std::getline(in, line)) {
        bool const envelope = line.rfind("      'ModSources'", 0) == 0 || line.rfind("      'ModRoutings'", 0) == 0 ||
                              line.rfind("        { 'Module': 'ModRouting'", 0) == 0;
        removed += envelope;
        if (!envelope)
            out += line + "\n";
    }
    EXPECT_GT(removed, 0) << "no envelope found";
    return out;
}

std::string const& content(bool envelope) {
    static std::string const with = writeSynthContentWith("decay_with.blob", scriptedDescription());
    static std::string const without = writeSynthContentWith("decay_without.blob", withoutEnvelope(scriptedDescription()));
    return envelope ? with : without;
}

tarvo::RenderResult hit(bool envelope, int decay, int drum, int64_t frames, int64_t noteOff = 0) {
    tarvo::RenderJob job;
    job.contentPath = content(envelope);
    job.events = noteEvents({{100, FirstDrumKey + drum, 110, noteOff}});
    job.frames = frames;
    // The control is normalised: a path sets its position.
    job.sets = {{"Scripts/0/decay" + std::to_string(drum + 1), std::to_string(decay / 100.0)}};
    tarvo::RenderResult result;
    std::string error;
    EXPECT_TRUE(tarvo::renderOffline(job, result, error)) << error;
    return result;
}

double energy(tarvo::RenderResult const& r, double from, double to) {
    double sum = 0.0;
    for (size_t i = size_t(from * Rate); i < size_t(to * Rate) && i < r.left.size(); ++i)
        sum += double(r.left[i]) * r.left[i] + double(r.right[i]) * r.right[i];
    return sum;
}

TEST(DecayEnvelope, FullDecayIsBitIdenticalToTheKitWithoutTheEnvelope) {
    for (int drum : {0, 6, Cymbal}) {
        auto const with = hit(true, 100, drum, 2 * Rate);
        auto const without = hit(false, 100, drum, 2 * Rate);
        ASSERT_GT(energy(with, 0.0, 0.2), 1e-3) << "drum " << drum;
        EXPECT_TRUE(with.left == without.left && with.right == without.right) << "drum " << drum;
    }
}

// decay d takes e^(7.45228 (0.15742 + 0.0075714 d) - 4.67969) s: 30 ms at 0, 0.5 s at 50.
TEST(DecayEnvelope, LowerDecayEndsTheHitSooner) {
    auto const full = hit(true, 100, Cymbal, Rate);
    auto const half = hit(true, 50, Cymbal, Rate);
    auto const none = hit(true, 0, Cymbal, Rate);
    ASSERT_GT(energy(full, 0.6, 1.0), 1e-4) << "the cymbal rings past 0.6 s";
    EXPECT_GT(energy(half, 0.0, 0.1), 0.3 * energy(full, 0.0, 0.1)) << "decay 50 keeps the attack";
    EXPECT_EQ(energy(half, 0.52, 1.0), 0.0) << "silent once the 0.5 s decay has run";
    EXPECT_GT(energy(half, 0.2, 0.5), 0.0);
    EXPECT_EQ(energy(none, 0.04, 1.0), 0.0) << "silent after 30 ms";
    EXPECT_LT(energy(half, 0.1, 0.5), energy(full, 0.1, 0.5));
}

// Releasing the key starts the envelope's release from where the hit is:
// over 32 s at decay 100, so the hit goes on much as before.
TEST(DecayEnvelope, NoteOffDoesNotCutTheHit) {
    auto const held = hit(true, 100, Cymbal, Rate);
    auto const released = hit(true, 100, Cymbal, Rate, 441);
    double const ratio = energy(released, 0.3, 0.4) / energy(held, 0.3, 0.4);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 1.0);
}

}  // namespace
