// The factory impulses (deterministic, stereo and decorrelated, ringing for
// their designed time) and the drums' "reverb" rendered through the facade
// with the drum script: a tail after the last hit at 60, the dry kit at 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

#include "content/kitgen/DemoGroove.h"
#include "content/kitgen/DrumContent.h"
#include "content/kitgen/Impulses.h"
#include "content/kitgen/KitDescription.h"
#include "content/kitgen/PhraseLibrary.h"
#include "content/kitgen/SynthKit.h"
#include "tests/render/SynthContent.h"

namespace tarvo {
namespace {

using namespace tarvo::testing;

// T60 of one channel in the octave around `hertz`: a band-pass, then
// Schroeder integration fitted from -5 to -35 dB.
double measuredT60(std::vector<float> const& frames, int channel, double hertz, double rate) {
    // A constant-peak band-pass biquad with Q 1.41, about an octave wide, centred on hertz; w is
    // the centre in radians per sample.
    double const w = 2.0 * std::numbers::pi * hertz / rate;
    double const alpha = std::sin(w) / (2.0 * 1.41);
    double const a0 = 1.0 + alpha;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // Frames are interleaved stereo, so n is the frame count and channel picks left (0) or right
    // (1).
    size_t const n = frames.size() / 2;
    std::vector<double> energy(n);
    for (size_t i = 0; i < n; ++i) {
        double const x = frames[i * 2 + size_t(channel)];
        double const y = (alpha * x - alpha * x2 + 2.0 * std::cos(w) * y1 - (1.0 - alpha) * y2) / a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        energy[i] = y * y;
    }
    std::vector<double> curve(n);
    double sum = 0.0;
    // Summing backwards makes curve[i] the energy left from i to the end, so curve[0] is the total
    // and the curve never rises.
    for (size_t i = n; i-- > 0;)
        curve[i] = sum += energy[i];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    // A least-squares line through the points between -5 and -35 dB gives the fall in dB per
    // second. -60 divided by that slope is the T60, so -30 dB/s gives 2 s.
    for (size_t i = 0; i < n; ++i) {
        double const db = 10.0 * std::log10(curve[i] / curve[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        double const t = double(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    return -60.0 / ((count * sxy - sx * sy) / (count * sxx - sx * sx));
}

TEST(FactoryImpulses, AreRepeatableStereoAndRingForTheirDesignedTime) {
    auto const first = content::synthesizeImpulses();
    // The impulses are synthesised twice, and frames holds the samples themselves, so the equality
    // below compares every sample of the two runs.
    auto const second = content::synthesizeImpulses();
    ASSERT_EQ(first.size(), content::impulseDesigns().size());
    for (size_t k = 0; k < first.size(); ++k) {
        content::ImpulseDesign const& design = content::impulseDesigns()[k];
        content::SampleAudio const& h = first[k];
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.frames, second[k].frames);
        EXPECT_EQ(h.channels, 2);
        EXPECT_EQ(h.rate, content::ImpulseRate);
        for (int c = 0; c < 2; ++c) {
            // At 1 kHz the time must match the design within 10%, and at 8 kHz it must fall below
            // 0.9 of that.
            double const t60 = measuredT60(h.frames, c, 1000.0, h.rate);
            EXPECT_NEAR(t60, design.t60, 0.1 * design.t60) << "channel " << c;
            // Shorter at high frequencies.
            EXPECT_LT(measuredT60(h.frames, c, 8000.0, h.rate), 0.9 * t60) << "channel " << c;
        }
        // The two channels are different noise: little correlation.
        double lr = 0.0, ll = 0.0, rr = 0.0;
        // Walks the interleaved pairs and forms the normalised cross-correlation |sum lr| /
        // sqrt(sum ll * sum rr): 0 for unrelated noise, 1 for identical channels.
        for (size_t i = 0; i + 1 < h.frames.size(); i += 2) {
            lr += double(h.frames[i]) * h.frames[i + 1];
            ll += double(h.frames[i]) * h.frames[i];
            rr += double(h.frames[i + 1]) * h.frames[i + 1];
        }
        EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.2);
    }
}

std::string readSource(char const* relative) {
    // The root comes from TESK_SOURCE_DIR, or else the working directory; a file that cannot be
    // opened leaves the text empty.
    char const* root = std::getenv("TESK_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The synthesized kit with the drum script; with the reverb bus when `reverb`.
std::string drumsDescription(bool reverb) {
    std::string text = "character t \"Test\" meter 4/4 grid 16 swing 8\nstyle \"One\"\n";
    // Every slot from 1 to PhraseSlots gets the same one-bar loop named Kick.
    for (int slot = 1; slot <= content::PhraseSlots; ++slot)
        text += "phrase " + std::to_string(slot) + " loop \"Kick\"\n  kick 9...............\n";
    content::PhraseLibrary library;
    std::string error;
    EXPECT_TRUE(content::parsePhraseText(text, ".", "test", library, error)) << error;
    auto const kit = content::synthKit("Synth", SynthKeyswitch);
    content::DrumContent drums;
    EXPECT_TRUE(content::buildDrumContent(readSource("content/scripts/drums.txt"), {kit}, library, drums, error))
        << error;
    // Only the reverb build lists impulses, so the dry description carries no impulse list.
    if (reverb)
        drums.impulses = content::impulseList();
    return content::describeInstrument("Test Drums", {kit}, &drums);
}

// A container with the synthesized kit and, for the reverb, the impulses
// (24-bit, as the content build stores them).
std::string drumsContent(bool reverb) {
    // Distinct names let both containers sit in the temp directory together.
    std::string const name = reverb ? "reverb_drums.blob" : "dry_drums.blob";
    std::filesystem::path const path = processTempDir() / name;
    std::vector<MonolithSample> impulses;
    if (reverb) {
        for (auto const& h : content::synthesizeImpulses()) {
            MonolithSample s;
            s.name = h.name;
            s.sampleRate = float(h.rate);
            s.channels = h.channels;
            s.bits = 24;
            s.frames = int(h.frames.size()) / h.channels;
            for (float x : h.frames) {
                // Each sample is clamped to [-1, 1], scaled by 2^23 - 1, rounded, then stored low
                // byte first. So 0.5 becomes 4194304, bytes 00 00 40, and -1 becomes -8388607,
                // bytes 01 00 80.
                int32_t const v = int32_t(std::lround(std::clamp(double(x), -1.0, 1.0) * 8388607.0));
                s.data.push_back(uint8_t(v & 0xFF));
                s.data.push_back(uint8_t((v >> 8) & 0xFF));
                s.data.push_back(uint8_t((v >> 16) & 0xFF));
            }
            impulses.push_back(std::move(s));
        }
    }
    EXPECT_EQ(writeSynthContainer(path, {{"Test Drums", drumsDescription(reverb)}}, impulses), 0) << path;
    return path.string();
}

struct Render {
    RenderResult result;
    int64_t lastHit = 0;
};

// Two bars of the demo groove at 100 bpm, rendered on 1.5 s past the last hit.
Render groove(std::string const& contentPath, char const* reverb) {
    constexpr double Rate = 44100.0;
    std::vector<Note> notes;
    Render r;
    for (auto const& n : content::grooveNotes({2, 100.0, SynthKeyswitch})) {
        // Ticks become seconds at 0.6 s per quarter (100 bpm) and then samples, so one quarter is
        // 26460 samples.
        int64_t const at = int64_t(double(n.tick) / content::GrooveTicksPerQuarter * 0.6 * Rate);
        notes.push_back({at, n.key, n.velocity, 0});
        r.lastHit = std::max(r.lastHit, at);
    }
    RenderJob job;
    job.contentPath = contentPath;
    job.events = noteEvents(notes);
    // lastHit holds the latest onset, so every render runs 66150 samples past it.
    job.frames = r.lastHit + int64_t(1.5 * Rate);
    // The dry run leaves the script's reverb setting at its default; the others set it to 0 or
    // 0.6.
    if (reverb != nullptr)
        job.sets = {{"Scripts/0/reverb", reverb}};
    std::string error;
    EXPECT_TRUE(renderOffline(job, r.result, error)) << error;
    return r;
}

double energy(RenderResult const& r, int64_t from, int64_t to) {
    double sum = 0.0;
    // Sums both channels over [from, to), clipped to the render's length.
    for (int64_t i = from; i < to && i < int64_t(r.left.size()); ++i)
        sum += double(r.left[size_t(i)]) * r.left[size_t(i)] + double(r.right[size_t(i)]) * r.right[size_t(i)];
    return sum;
}

TEST(DrumsReverb, SixtyLeavesATailAndZeroIsTheDryKit) {
    std::string const withBus = drumsContent(true);
    std::string const withoutBus = drumsContent(false);
    // Three renders: a container without impulses, then the reverb container with reverb 0 and
    // with 0.6.
    Render const dry = groove(withoutBus, nullptr);
    Render const off = groove(withBus, "0");
    Render const on = groove(withBus, "0.6");
    // Equal lengths allow the sample-by-sample comparisons below.
    ASSERT_EQ(off.result.left.size(), dry.result.left.size());
    ASSERT_EQ(on.result.left.size(), dry.result.left.size());

    double peak = 0.0, difference = 0.0;
    for (size_t i = 0; i < dry.result.left.size(); ++i) {
        peak = std::max(peak, double(std::fabs(dry.result.left[i])));
        // The difference covers both channels but the peak only the left; reverb 0 must stay
        // within a millionth of that peak.
        difference = std::max(difference, double(std::fabs(dry.result.left[i] - off.result.left[i])));
        difference = std::max(difference, double(std::fabs(dry.result.right[i] - off.result.right[i])));
    }
    ASSERT_GT(peak, 0.01);
    EXPECT_LT(difference, peak * 1e-6) << "reverb 0 differs from the dry kit";

    // The last second, 0.5 to 1.5 s after the last hit: the kit still rings
    // there, and the reverb (-8.9 dB at 60, a hall falling 27 dB a second)
    // adds a tail of its own within 10 dB of it.
    int64_t const from = on.lastHit + 22050, to = on.lastHit + 66150;
    double added = 0.0;
    for (int64_t i = from; i < to; ++i)
        for (auto side : {&RenderResult::left, &RenderResult::right}) {
            // The reverb's own contribution is the on render minus the off render, sample by
            // sample on both sides, between 0.5 s (22050) and 1.5 s (66150) after the last hit.
            double const d = double((on.result.*side)[size_t(i)]) - double((off.result.*side)[size_t(i)]);
            added += d * d;
        }
    double const none = energy(off.result, from, to);
    // 0.1 of the kit's energy is the 10 dB bound named in the comment above.
    EXPECT_GT(added, 0.1 * none) << "reverb tail " << added << " against the kit's " << none;
    // The whole on render must also carry more energy there than the kit alone.
    EXPECT_GT(energy(on.result, from, to), none);
}

}  // namespace
}  // namespace tarvo
