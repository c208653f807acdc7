// Sample playback: interpolation, levels, pitch, loops and reverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "VoiceRig.h"
#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/voice/SincInterpolation.h"

using namespace tarvo;

namespace {

struct Player : VoiceRig {
    explicit Player(std::string const& description) : VoiceRig(description), output(nullptr, 2, 64) {
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
        output.activeMask = 0;
    }
    ~Player() { context.outputs = nullptr; }

    Sample* sample() const { return static_cast<Zone*>(group(0)->zones()->at(0))->sample(); }

    // Renders `blocks` blocks; returns the left and right channels.
    std::pair<std::vector<float>, std::vector<float>> render(int blocks) {
        std::vector<float> left, right;
        for (int b = 0; b < blocks; ++b) {
            output.activeMask = 0;
            instrument->renderVoices(0, 64);
            instrument->renderEffects(64);
            for (int i = 0; i < 64; ++i) {
                left.push_back(output.isActive(0) ? output.channels[0][i] : 0.0f);
                right.push_back(output.isActive(1) ? output.channels[1][i] : 0.0f);
            }
            context.sampleCounter += 64;
        }
        return {left, right};
    }

    Bus output;
    Bus* outputs[1] = {};
};

std::string oneZone(char const* quality, std::string const& zoneExtra = "", int rootKey = 60) {
    return std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ {"
                       " 'Module':'Group', 'Quality':'") +
           quality + "', 'Zones':[ { 'Module':'Zone', 'Sample':'tone', 'Root Key':" + std::to_string(rootKey) +
           zoneExtra + " } ] } ] }";
}

std::vector<float> ramp(int frames) {
    std::vector<float> data(frames);
    for (int i = 0; i < frames; ++i)
        data[i] = float((i * 37) % 101) / 101.0f - 0.5f;
    return data;
}

constexpr float CentreGain = 0.70710677f * (1.0f - 0.5f + 0.828427f * 0.25f);

TEST(Playback, ExactAtIncrementOneForEcoLagrangeHermite) {
    for (char const* quality : {"Eco", "Lagrange", "Hermite", "Sinc 8", "Vintage"}) {
        Player player(oneZone(quality));
        ASSERT_NE(player.instrument, nullptr);
        std::vector<float> const data = ramp(1000);
        EXPECT_TRUE(makeResident(player.sample(), data, 1, 44100.0f));
        player.note(60);
        auto [left, right] = player.render(20);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_NEAR(left[i], data[i] * CentreGain, 2e-6) << quality << " frame " << i;
            ASSERT_NEAR(right[i], left[i], 1e-7) << quality;
        }
        for (size_t i = 1000; i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.0f) << quality << ": silence after the end";
        EXPECT_EQ(player.voiceGroup(0)->voices, 0) << quality << ": the voice ended with its sample";
    }
}

TEST(Playback, DcLevelIsTheSameForEveryQuality) {
    for (char const* quality : {"Eco", "Mid", "High", "Lagrange", "Hermite", "Sinc 8", "Vintage"}) {
        Player player(oneZone(quality));
        ASSERT_NE(player.instrument, nullptr);
        EXPECT_TRUE(makeResident(player.sample(), std::vector<float>(20000, 0.5f), 1, 44100.0f));
        player.instrument->midi(MIDI{0x90, 67, 100}, 0.0f);  // increment 1.498: every kernel interpolates
        auto [left, right] = player.render(100);
        float const expected = 0.5f * CentreGain;
        for (int i = 2000; i < 4000; ++i)
            ASSERT_NEAR(left[i], expected, 0.01f * expected) << quality << " at " << i;
    }
}

int zeroCrossings(std::vector<float> const& x, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return count;
}

TEST(Playback, TwelveKeysUpIsTwiceTheFrequency) {
    for (char const* quality : {"Eco", "High", "Sinc 8"}) {
        Player player(oneZone(quality));
        ASSERT_NE(player.instrument, nullptr);
        std::vector<float> tone(44100);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(std::sin(2.0 * M_PI * 220.0 * double(i) / 44100.0));
        EXPECT_TRUE(makeResident(player.sample(), tone, 1, 44100.0f));
        player.note(60);
        auto base = player.render(200).first;
        player.voices()->freeAll();
        player.note(72);
        auto octave = player.render(200).first;
        int const low = zeroCrossings(base, 1000, 11000);
        int const high = zeroCrossings(octave, 1000, 11000);
        EXPECT_NEAR(double(high) / double(low), 2.0, 0.02) << quality;
        EXPECT_NEAR(low, 2 * 220 * 10000 / 44100, 2) << quality;
    }
}

TEST(Playback, ForwardAndReverseLoops) {
    std::vector<float> data(3000);
    std::iota(data.begin(), data.end(), 0.0f);
    for (float& v : data)
        v /= 4096.0f;
    {
        Player player(oneZone("Eco", ", 'Loop':'On', 'Loop Start':1000, 'Loop End':2000, 'End':3000"));
        ASSERT_NE(player.instrument, nullptr);
        EXPECT_TRUE(makeResident(player.sample(), data, 1, 44100.0f));
        player.note(60);
        auto left = player.render(80).first;
        for (int i = 0; i < 5000; ++i) {
            int const expectedFrame = i < 2000 ? i : 1000 + (i - 2000) % 1000;
            ASSERT_NEAR(left[i], data[expectedFrame] * CentreGain, 1e-6) << "output " << i;
        }
    }
    {
        Player player(oneZone("Eco", ", 'Reverse':'On', 'Loop':'On', 'Loop Start':1000, 'Loop End':2000, 'End':3000"));
        ASSERT_NE(player.instrument, nullptr);
        EXPECT_TRUE(makeResident(player.sample(), data, 1, 44100.0f));
        player.note(60);
        auto left = player.render(80).first;
        // From the end down to the loop, then Loop End - 1 down to Loop Start, again and again.
        for (int i = 0; i < 5000; ++i) {
            int const expectedFrame = i < 2000 ? 2999 - i : 1999 - (i - 2000) % 1000;
            ASSERT_NEAR(left[i], data[expectedFrame] * CentreGain, 1e-6) << "output " << i;
        }
    }
}

TEST(Playback, ThirdChannelGoesToGroupChannelTwo) {
    Player player(oneZone("Eco"));
    ASSERT_NE(player.instrument, nullptr);
    Bus wide(nullptr, 3, 64);
    wide.activeMask = 0;
    Bus* outputs[1] = {&wide};
    player.context.outputs = outputs;
    std::vector<float> data;
    for (int i = 0; i < 500; ++i)
        data.insert(data.end(), {0.1f, 0.2f, 0.4f});
    EXPECT_TRUE(makeResident(player.sample(), data, 3, 44100.0f));
    player.note(60);
    player.instrument->renderVoices(0, 64);
    ASSERT_TRUE(wide.isActive(2));
    EXPECT_NEAR(wide.channels[2][10], 0.4f * 0.70710677f * 0.70710677f, 1e-6);
    player.context.outputs = player.outputs;
}

// A stereo sample plays each channel as the same material in a mono sample
// does: same interpolation, same treble correction, same level at the centre.
TEST(Playback, StereoChannelsRenderAsTheMonoSampleDoes) {
    std::vector<float> const a = ramp(3000);
    std::vector<float> b(3000);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = float(std::sin(0.05 * double(i))) * 0.4f;
    std::vector<float> both;
    for (size_t i = 0; i < a.size(); ++i)
        both.insert(both.end(), {a[i], b[i]});
    for (char const* quality : {"Eco", "Mid", "High", "Lagrange", "Hermite", "Sinc 8", "Vintage"}) {
        auto renderOf = [&](std::vector<float> const& data, int channels) {
            Player player(oneZone(quality));
            EXPECT_NE(player.instrument, nullptr);
            if (player.instrument == nullptr)
                return std::pair<std::vector<float>, std::vector<float>>{};
            EXPECT_TRUE(makeResident(player.sample(), data, channels, 44100.0f));
            player.note(67);  // increment 1.498: every quality interpolates and corrects the treble
            return player.render(40);
        };
        auto const stereo = renderOf(both, 2);
        auto const left = renderOf(a, 1).first;
        auto const right = renderOf(b, 1).second;
        ASSERT_EQ(stereo.first.size(), left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_NEAR(stereo.first[i], left[i], 1e-6) << quality << " left at " << i;
            ASSERT_NEAR(stereo.second[i], right[i], 1e-6) << quality << " right at " << i;
        }
    }
}

// The pan law's gains at the positions the rules give: 0.7071 each at the
// centre, 0.9053 / 0.4053 at a quarter, all on one side at the ends.
TEST(Playback, PanLawGains) {
    struct Case {
        char const* pan;
        float left, right;
    } const cases[] = {
        {"0", 1.0f, 0.0f},
        {"0.25", 0.90533006f, 0.40533006f},
        {"0.5", 0.70710677f, 0.70710677f},
        {"0.75", 0.40533006f, 0.90533006f},
        {"1", 0.0f, 1.0f},
    };
    for (Case const& c : cases) {
        std::string description = oneZone("Eco");
        description.insert(description.find("'Quality'"), std::string("'Pan':") + c.pan + ", ");
        Player player(description);
        ASSERT_NE(player.instrument, nullptr);
        EXPECT_TRUE(makeResident(player.sample(), std::vector<float>(2000, 0.5f), 1, 44100.0f));
        player.note(60);
        auto [left, right] = player.render(4);
        // 0.5 × the crossfade gain 1/√2 × the pan gain.
        EXPECT_NEAR(left[100], 0.5f * 0.70710677f * c.left, 1e-6) << "pan " << c.pan;
        EXPECT_NEAR(right[100], 0.5f * 0.70710677f * c.right, 1e-6) << "pan " << c.pan;
    }
}

// A change of gain is spread over the next 64 samples: the first sample has
// already moved one 64th of the way, the last has arrived.
TEST(Playback, GainRampStartsOneStepInAndEndsOnTheTarget) {
    Player player(oneZone("Eco"));
    ASSERT_NE(player.instrument, nullptr);
    EXPECT_TRUE(makeResident(player.sample(), std::vector<float>(2000, 0.5f), 1, 44100.0f));
    player.note(60);
    player.render(1);
    player.group(0)->setNumber(Group::kPan, 1.0);  // centre to hard right
    auto [left, right] = player.render(1);
    float const level = 0.5f * 0.70710677f;
    float const centre = 0.70710677f;
    EXPECT_NEAR(left[0], level * (centre + (0.0f - centre) / 64.0f), 1e-6);
    EXPECT_NEAR(right[0], level * (centre + (1.0f - centre) / 64.0f), 1e-6);
    EXPECT_NEAR(left[31], level * (centre + (0.0f - centre) * 32.0f / 64.0f), 1e-6);
    EXPECT_NEAR(left[63], 0.0f, 1e-6);
    EXPECT_NEAR(right[63], level, 1e-6);
    auto after = player.render(1);
    EXPECT_NEAR(after.first[0], 0.0f, 1e-6) << "the gain stays at its target";
    EXPECT_NEAR(after.second[0], level, 1e-6);
}

}  // namespace

namespace {

TEST(SincInterpolation, TableMatchesTheKernel) {
    auto const& rows = tarvo::SincInterpolation::table();
    struct Row {
        int index;
        float values[4];
    } const checks[] = {
        {0, {1.0f, 0.0f, 0.0f, 0.0f}},
        {1, {0.999883f, -0.005897f, 0.001243f, -0.000150f}},
        {32, {0.885507f, -0.117812f, 0.023223f, -0.002152f}},
        {64, {0.595645f, -0.114425f, 0.020100f, -0.001282f}},
        {128, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (Row const& row : checks)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(rows[row.index][k], row.values[k], 2e-6) << "row " << row.index << " column " << k;
    for (double f : {0.0, 0.1, 0.37, 0.5, 0.99}) {
        float taps[8];
        tarvo::SincInterpolation::getKernel(f, taps);
        float sum = 0.0f;
        for (float t : taps)
            sum += t;
        EXPECT_NEAR(sum, 1.0f, 1e-4) << f;
    }
}

}  // namespace

namespace {

TEST(Playback, FadeOutWithoutStopKeepsTheVoiceForAFadeIn) {
    Player player(oneZone("Eco"));
    ASSERT_NE(player.instrument, nullptr);
    EXPECT_TRUE(makeResident(player.sample(), std::vector<float>(44100, 0.5f), 1, 44100.0f));
    player.note(60);
    Voice* voice = player.voices()->sounding();
    ASSERT_NE(voice, nullptr);
    // As a script's fade_out(id, time, 0) does: fall to silence over two blocks.
    voice->fadeStep = -0.5f;
    voice->fading = true;
    voice->fadeStops = false;
    auto silent = player.render(10).first;
    EXPECT_EQ(silent.back(), 0.0f);
    ASSERT_EQ(player.voices()->sounding(), voice) << "the faded voice is still alive";
    // fade_in(id, time): back to full level.
    voice->fadeStep = 0.5f;
    voice->fading = true;
    auto back = player.render(10).first;
    EXPECT_NEAR(back.back(), 0.5f * CentreGain, 1e-6);

    // A fade that stops ends the voice at silence.
    voice->fadeStep = -0.5f;
    voice->fading = true;
    voice->fadeStops = true;
    player.render(10);
    EXPECT_EQ(player.voices()->sounding(), nullptr);
}

}  // namespace

namespace {

std::string followingLoop(int mode) {
    return std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ {"
                       " 'Module':'Group', 'Quality':'Eco', 'Loop Follows Start':") +
           std::to_string(mode) +
           ", 'Zones':[ { 'Module':'Zone', 'Sample':'tone', 'Root Key':60, 'Loop':'On', 'Loop Start':1000,"
           " 'Loop End':2000, 'End':3000 } ] } ] }";
}

// The frame each output sample came from (the data is the frame number).
std::vector<int> framesPlayed(std::vector<float> const& left) {
    std::vector<int> frames;
    for (float v : left)
        frames.push_back(int(std::lround(v / CentreGain * 4096.0f)));
    return frames;
}

// With "Loop Follows Start" the loop keeps its length and sits at the start
// offset (0 without start modulation): a held key loops 0..999 for as long
// as it is held, and "Quant+Phase" enters that loop at a random phase.
TEST(Playback, LoopFollowsStartKeepsLooping) {
    std::vector<float> data(3000);
    for (int i = 0; i < 3000; ++i)
        data[size_t(i)] = float(i) / 4096.0f;
    for (int mode : {1, 2, 3}) {
        Player player(followingLoop(mode));
        ASSERT_NE(player.instrument, nullptr);
        EXPECT_TRUE(makeResident(player.sample(), data, 1, 44100.0f));
        std::vector<int> phases;
        for (int note = 0; note < 3; ++note) {
            player.note(60);
            std::vector<int> const frames = framesPlayed(player.render(320).first);  // 20,480 samples held
            ASSERT_EQ(player.voiceGroup(0)->voices, 1) << "mode " << mode << ": the voice still sounds";
            int const phase = mode == 3 ? frames[0] : 0;
            ASSERT_GE(phase, 0);
            ASSERT_LT(phase, 1000) << "mode " << mode;
            for (size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ(frames[i], int((size_t(phase) + i) % 1000)) << "mode " << mode << " output " << i;
            phases.push_back(phase);
            player.voices()->freeAll();
        }
        if (mode == 3) {
            EXPECT_TRUE(phases[0] != phases[1] || phases[1] != phases[2]) << "the phase is drawn for each note";
        }
    }
}

TEST(Playback, FollowingLoopStartFromTheStartModulation) {
    struct Case {
        int mode;
        double range, modulation, expected;
    } const cases[] = {
        {1, 5000.0, 0.1, 500.0},   // R*s
        {1, 5000.0, 0.5, 1000.0},  // never past the zone's loop start
        {1, 5000.0, -0.2, 0.0},    // never before the sample
        {2, 5000.0, 0.1, 0.0},     // 1000 * trunc(5 * 0.1)
        {2, 5000.0, 0.2, 1000.0},  // 1000 * trunc(5 * 0.2)
        {3, 2500.0, 0.6, 1000.0},  // 1000 * trunc(2 * 0.6)
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Voice::followingLoopStart(c.mode, c.range, 1000.0, 1000.0, c.modulation), c.expected)
            << "mode " << c.mode << " s " << c.modulation;
    }
}

// A script's fade_out_after(id, delay, time) gives the note a maximum play
// length; then it fades out linearly over the time, or with a negative time
// it is released (and fades over the voice group's fade time).
TEST(Playback, MaximumPlayLengthEndsTheVoice) {
    struct Case {
        char const* name;
        int delayMicroseconds, fadeMicroseconds;
        int silentAfter;  // samples
    } const cases[] = {
        // 50 ms = 2205 frames, then 10 ms = 441 frames: n = 441/64 blocks, step -1.01/(n - 1).
        {"fade", 50000, 10000, 2205 + 64 * 6 + 64},
        // Released at 2205 frames, then the 10 ms fade time of the voice group.
        {"release", 50000, -1, 2205 + 441 + 64},
    };
    for (Case const& c : cases) {
        std::string const description =
            std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Scripts':[ {"
                        " 'Module':'Script', 'Script':'on note\\n fade_out_after($EVENT_ID, ") +
            std::to_string(c.delayMicroseconds) + ", " + std::to_string(c.fadeMicroseconds) +
            ")\\nend on\\n' } ], 'Groups':[ { 'Module':'Group', 'Quality':'Eco', 'Zones':[ { 'Module':'Zone',"
            " 'Sample':'tone', 'Root Key':60 } ] } ] }";
        Player player(description);
        ASSERT_NE(player.instrument, nullptr) << c.name;
        EXPECT_TRUE(makeResident(player.sample(), std::vector<float>(44100, 0.5f), 1, 44100.0f));
        player.note(60);
        auto const left = player.render(100).first;
        float const full = 0.5f * CentreGain;
        // Decoding runs a little ahead of playback, so the countdown ends a few
        // dozen frames before the play length is heard in full.
        for (int i = 0; i < 2205 - 64; ++i)
            ASSERT_NEAR(left[size_t(i)], full, 1e-6) << c.name << " at " << i;
        EXPECT_LT(left[2205 + 100], full * 0.95f) << c.name << ": fading after the play length";
        for (size_t i = size_t(c.silentAfter); i < left.size(); ++i)
            ASSERT_EQ(left[i], 0.0f) << c.name << " at " << i;
        EXPECT_EQ(player.voiceGroup(0)->voices, 0) << c.name;
    }
}

}  // namespace

namespace {

double rms(std::vector<float> const& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

// "Sinc 8" playing faster than the file widens its kernel by the increment:
// a tone that lands above the output's Nyquist frequency is filtered out
// instead of folding back as an alias, while the passband keeps its level.
TEST(Playback, StretchedSincBandLimitsWhenPitchedUp) {
    struct Case {
        char const* name;
        float fileRate;  // the increment is fileRate / 44100 (times 2 per octave up)
        int key;
        double toneHz;
        double minimumDb;  // attenuation at least; negative: level kept within that many dB
    } const cases[] = {
        {"x2 at 0.8 fs", 88200.0f, 60, 35280.0, 40.0},
        {"x4 at 0.8 fs", 176400.0f, 60, 35280.0, 40.0},
        {"x4 at 0.9 fs", 176400.0f, 60, 39690.0, 40.0},
        // At 1.5 the file holds nothing beyond 0.75 fs, where the stretched
        // kernel's response is near -38 dB; at 0.73 fs it is -33 dB.
        {"x1.5 at 0.73 fs", 66150.0f, 60, 32000.0, 30.0},
        // A 15 kHz tone an octave up lands at 30 kHz (0.68 fs, -24 dB in the kernel).
        {"octave up from 15 kHz", 44100.0f, 72, 15000.0, 20.0},
        {"1 kHz at x2", 44100.0f, 72, 1000.0, -0.5},
    };
    for (Case const& c : cases) {
        Player player(oneZone("Sinc 8"));
        ASSERT_NE(player.instrument, nullptr);
        std::vector<float> tone(size_t(c.fileRate) * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * float(std::sin(2.0 * M_PI * c.toneHz * double(i) / c.fileRate));
        EXPECT_TRUE(makeResident(player.sample(), tone, 1, c.fileRate));
        player.note(c.key);
        auto const left = player.render(200).first;
        double const full = 0.5 * CentreGain / std::sqrt(2.0);
        double const db = 20.0 * std::log10(std::max(rms(left, 2048, 8192), 1e-12) / full);
        if (c.minimumDb > 0.0)
            EXPECT_LE(db, -c.minimumDb) << c.name;
        else
            EXPECT_NEAR(db, 0.0, -c.minimumDb) << c.name;
    }
}

// Below an increment of 1.001 "Sinc 8" interpolates from the output side:
// each output is the 8 taps at its fraction applied to the frames around it.
TEST(Playback, SincBelowTheStretchInterpolatesFromTheOutputSide) {
    for (float rate : {33075.0f, 44100.0f * 1.0009f}) {
        Player player(oneZone("Sinc 8"));
        ASSERT_NE(player.instrument, nullptr);
        std::vector<float> const data = ramp(3000);
        EXPECT_TRUE(makeResident(player.sample(), data, 1, rate));
        player.note(60);
        auto const left = player.render(20).first;
        double const inc = double(rate) / 44100.0;
        for (int i = 0; i < 1000; ++i) {
            double const position = double(i) * inc;
            int const k = int(position);
            float taps[8];
            SincInterpolation::getKernel(position - k, taps);
            double expected = 0.0;
            for (int t = 0; t < 8; ++t) {
                int const frame = k - 3 + t;
                expected += taps[t] * (frame >= 0 ? data[size_t(frame)] : 0.0f);
            }
            ASSERT_NEAR(left[size_t(i)], expected * CentreGain, 2e-5) << "rate " << rate << " output " << i;
        }
    }
}

}  // namespace
