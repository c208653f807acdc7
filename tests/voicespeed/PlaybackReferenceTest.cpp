// The fast paths of sample playback (four samples per kernel evaluation,
// whole-frame copies, the lift run four frames at a time, reading ahead into
// the window) and of impulse resampling (the kernel per phase), each against
// a straightforward one-sample-at-a-time reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/convolution/ImpulseSource.h"
#include "tests/voice/VoiceRig.h"

using namespace tarvo;

namespace {

// The test sample has 700 frames with a loop from 200 up to but not including 650; forty 64-frame
// blocks give 2560 output samples per case.
constexpr int Frames = 700, LoopStart = 200, LoopEnd = 650;
constexpr int Blocks = 40;
// A fixed gain from the voice to the output bus; every reference sample is scaled by it before
// comparing.
constexpr float CentreGain = 0.70710677f * (1.0f - 0.5f + 0.828427f * 0.25f);

// A repeatable signal in −0.5 to 0.5 that differs per channel; frame 1 of channel 0 gives 37/101 −
// 0.5 ≈ −0.134.
float sampleValue(int frame, int channel) { return float((frame * 37 + channel * 11) % 101) / 101.0f - 0.5f; }

// One playback setup: resampling quality, channel count, frames advanced per output sample, and
// whether the zone loops or plays reversed.
struct PlaybackCase {
    char const* quality;
    int channels;
    double increment;
    bool loop;
    bool reverse;
};

// The frames in the order the voice plays them, as many as `count`; zeros
// once a sample without a loop has ended.
std::vector<std::vector<float>> playOrder(PlaybackCase const& pc, int count) {
    // Unrolls looping and reversal into a straight stream, so the reference can interpolate with
    // plain indices and never wraps.
    std::vector<std::vector<float>> stream(size_t(pc.channels));
    int frame = pc.reverse ? Frames - 1 : 0;
    bool ended = false;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < pc.channels; ++c)
            stream[size_t(c)].push_back(ended ? 0.0f : sampleValue(frame, c));
        frame += pc.reverse ? -1 : 1;
        // Forward looping jumps back from 650 to 200 and reverse looping from 199 up to 649;
        // without a loop, running off either end turns the rest into zeros.
        if (pc.loop && !pc.reverse && frame >= LoopEnd)
            frame = LoopStart;
        else if (pc.loop && pc.reverse && frame < LoopStart)
            frame = LoopEnd - 1;
        else if (frame < 0 || frame >= Frames)
            ended = true;
    }
    return stream;
}

// One channel of the voice's output before the mix, sample by sample; it
// stops (silence) when the position reaches the end of a sample without a loop.
std::vector<float> reference(PlaybackCase const& pc, std::vector<float> x, double increment, int samples) {
    std::string const q = pc.quality;
    // Mid halves the signal, balancing the sum of two linear taps taken below.
    float const gain = q == "Mid" ? 0.5f : 1.0f;
    for (float& v : x)
        v *= gain;
    // The lift is a one-pole recursion y += lift·(x − y), applied for Eco and Mid before
    // interpolation; Eco skips it at increment 1, where whole frames are copied.
    float const lift = q == "Eco" ? 1.22f : q == "Mid" ? 1.3f : 0.0f;
    if (lift > 0.0f && !(q == "Eco" && increment == 1.0)) {
        // Decoded frames only: the silence after the end is not lifted.
        float y = 0.0f;
        for (size_t i = 0; i < x.size() && (pc.loop || i < size_t(Frames)); ++i) {
            y += lift * (x[i] - y);
            x[i] = y;
        }
    }
    // Reads outside the stream give zero, so interpolation at either edge sees silence.
    auto at = [&](long k) { return k < 0 || k >= long(x.size()) ? 0.0f : x[size_t(k)]; };
    // Linear interpolation that accepts a fraction up to 2, moving to the next pair of frames once
    // the fraction reaches 1.
    auto linear = [&](long k, double f) {
        return f < 1.0 ? at(k) + (at(k + 1) - at(k)) * float(f) : at(k + 1) + (at(k + 2) - at(k + 1)) * float(f - 1.0);
    };
    std::vector<float> out;
    double position = 0.0;
    for (int i = 0; i < samples; ++i, position += increment) {
        long const k = long(position);
        // Only a non-looping sample stops: once the position passes the last frame the output is
        // silence.
        if (!pc.loop && k >= Frames) {
            out.push_back(0.0f);
            continue;
        }
        double const fd = position - double(k);
        float const f = float(fd);
        float const ym1 = at(k - 1), y0 = at(k), y1 = at(k + 1), y2 = at(k + 2);
        // Qualities not matched below, such as Vintage, and Lagrange or Hermite at a whole
        // position, hold frame y0 unchanged.
        float value = y0;
        if (q == "Eco") {
            value = y0 + (y1 - y0) * f;
        } else if (q == "Mid") {
            // Mid adds a second tap half an increment further on, capped below 2 to stay within
            // linear's range; at increment 1.5 and fraction 0.2 the taps sit at 0.2 and 0.95.
            value = linear(k, fd) + linear(k, std::min(fd + increment * 0.5, 1.999));
        } else if (q == "Lagrange" && fd != 0.0) {
            // Four-point cubic Lagrange interpolation through frames k−1 to k+2.
            value = ym1 * (-f * (f - 1) * (f - 2) / 6) + y0 * ((f + 1) * (f - 1) * (f - 2) / 2) +
                    y1 * (-f * (f + 1) * (f - 2) / 2) + y2 * (f * (f + 1) * (f - 1) / 6);
        } else if (q == "Hermite" && fd != 0.0) {
            float const f2 = f * f, f3 = f2 * f;
            // The four-point cubic Hermite form over the same four frames.
            value = ym1 * (-0.5f * f + f2 - 0.5f * f3) + y0 * (1 - 2.5f * f2 + 1.5f * f3) +
                    y1 * (0.5f * f + 2 * f2 - 1.5f * f3) + y2 * (-0.5f * f2 + 0.5f * f3);
        }
        out.push_back(value);
    }
    return out;
}

// A VoiceRig whose instrument renders into one stereo bus of 64 frames.
struct Player : VoiceRig {
    explicit Player(std::string const& description) : VoiceRig(description), output(nullptr, 2, 64) {
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
    }
    // Clears the context's pointer before the bus member is destroyed.
    ~Player() { context.outputs = nullptr; }
    Bus output;
    Bus* outputs[1] = {};
};

std::string describe(PlaybackCase const& pc) {
    // End at Frames plays the whole sample; with root key 60, note 60 plays at the ratio of the
    // sample's rate to the context's.
    std::string zone = ", 'End':" + std::to_string(Frames);
    if (pc.loop)
        zone += ", 'Loop':'On', 'Loop Start':" + std::to_string(LoopStart) + ", 'Loop End':" + std::to_string(LoopEnd);
    if (pc.reverse)
        zone += ", 'Reverse':'On'";
    return std::string("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ {"
                       " 'Module':'Group', 'Quality':'") +
           pc.quality + "', 'Zones':[ { 'Module':'Zone', 'Sample':'tone', 'Root Key':60" + zone + " } ] } ] }";
}

// The voice's output bus, left and right, over Blocks blocks of the case's
// sample played at its increment.
void play(PlaybackCase const& pc, std::string const& name, std::vector<float>& left, std::vector<float>& right,
          double& increment) {
    Player player(describe(pc));
    ASSERT_NE(player.instrument, nullptr) << name;
    Sample* sample = static_cast<Zone*>(player.group(0)->zones()->at(0))->sample();
    std::vector<float> data;
    for (int i = 0; i < Frames; ++i)
        for (int c = 0; c < pc.channels; ++c)
            data.push_back(sampleValue(i, c));
    // The sample rate is the increment times the context rate, so note 60 advances pc.increment
    // frames per output sample, as the assertion below checks.
    ASSERT_TRUE(makeResident(sample, data, pc.channels, float(pc.increment * double(player.context.sampleRate))));

    player.note(60);
    Voice const* voice = player.voices()->sounding();
    ASSERT_NE(voice, nullptr) << name;
    // The voice's actual increment, not the requested one, feeds the reference, so rounding of the
    // rate does not show up as an error.
    increment = voice->increment;
    ASSERT_NEAR(increment, pc.increment, 1e-6) << name;

    for (int b = 0; b < Blocks; ++b) {
        player.output.activeMask = 0;
        player.instrument->renderVoices(0, 64);
        player.instrument->renderEffects(64);
        for (int i = 0; i < 64; ++i) {
            // A channel left inactive in a block counts as silence.
            left.push_back(player.output.isActive(0) ? player.output.channels[0][i] : 0.0f);
            right.push_back(player.output.isActive(1) ? player.output.channels[1][i] : 0.0f);
        }
        player.context.sampleCounter += 64;
    }
}

TEST(PlaybackReference, EveryFastPathMatchesTheOneSampleReference) {
    PlaybackCase const cases[] = {
        // Whole frames (the copy path, and Eco without its lift), slower, faster, far faster.
        {"Lagrange", 1, 1.0, false, false}, {"Eco", 2, 1.0, true, false},     {"Hermite", 3, 1.0, true, true},
        {"Lagrange", 1, 0.5, true, false},  {"Lagrange", 2, 1.5, true, false}, {"Lagrange", 1, 2.3, true, true},
        {"Lagrange", 3, 0.77, true, false}, {"Lagrange", 1, 0.91875, false, false},
        {"Eco", 1, 0.5, true, false},       {"Eco", 2, 1.5, true, false},      {"Eco", 1, 2.3, false, false},
        {"Eco", 2, 2.3, true, true},        {"Eco", 3, 1.37, true, false},     {"Hermite", 1, 1.5, true, false},
        {"Hermite", 2, 0.77, true, true},   {"Mid", 2, 1.5, true, false},      {"Mid", 1, 0.63, true, false},
        {"Vintage", 2, 2.3, true, false},   {"Lagrange", 2, 3.7, true, false},
    };
    for (PlaybackCase const& pc : cases) {
        std::string const name = std::string(pc.quality) + " x" + std::to_string(pc.channels) + " at " +
                                 std::to_string(pc.increment) + (pc.loop ? " looped" : "") +
                                 (pc.reverse ? " reverse" : "");
        std::vector<float> left, right;
        double increment = 0.0;
        ASSERT_NO_FATAL_FAILURE(play(pc, name, left, right, increment));
        int const samples = Blocks * 64;
        // The stream covers every frame reached in 2560 samples plus a margin for interpolators
        // reading up to two frames ahead.
        auto const stream = playOrder(pc, int(samples * increment) + 8);
        std::vector<float> const expectLeft = reference(pc, stream[0], increment, samples);
        // Right compares against channel 1 when there is one and against the mono channel
        // otherwise; a third channel is played but not checked.
        std::vector<float> const expectRight = reference(pc, stream[pc.channels > 1 ? 1 : 0], increment, samples);
        bool const held = std::string(pc.quality) == "Vintage";
        for (int i = 0; i < samples; ++i) {
            // A held frame jumps at whole positions, where a different
            // rounding of the position may land on either side.
            double const nearest = std::round(double(i) * increment);
            // For Vintage, positions within 1e-9 of a whole number are skipped, e.g. i = 10 at
            // increment 2.3 lands on 23.
            if (held && std::fabs(double(i) * increment - nearest) < 1e-9)
                continue;
            ASSERT_NEAR(left[size_t(i)], expectLeft[size_t(i)] * CentreGain, 2e-5) << name << ", left at " << i;
            ASSERT_NEAR(right[size_t(i)], expectRight[size_t(i)] * CentreGain, 2e-5) << name << ", right at " << i;
        }
    }
}

// The wide-register paths (Eco's eight samples at once, the lift) and the
// plain ones give the same bits, so a render does not depend on the machine.
TEST(PlaybackReference, WideAndPlainRegistersGiveTheSameBits) {
    // Skipped where only the plain path exists, since there is nothing to compare.
    if (!Voice::usesWideRegisters())
        GTEST_SKIP() << "this processor has no wide registers to compare with";
    PlaybackCase const cases[] = {
        {"Eco", 1, 0.5, true, false}, {"Eco", 2, 1.5, true, false}, {"Eco", 1, 2.3, true, true},
        {"Eco", 2, 2.3, false, false}, {"Mid", 1, 1.37, true, false}, {"Mid", 2, 0.77, true, true},
    };
    for (PlaybackCase const& pc : cases) {
        std::string const name = std::string(pc.quality) + " x" + std::to_string(pc.channels) + " at " +
                                 std::to_string(pc.increment);
        std::vector<float> wide[2], plain[2];
        double increment = 0.0;
        ASSERT_NO_FATAL_FAILURE(play(pc, name, wide[0], wide[1], increment));
        // Forces the plain path for the second render and switches the wide one back on for the
        // cases that follow.
        Voice::allowWideRegisters(false);
        play(pc, name, plain[0], plain[1], increment);
        Voice::allowWideRegisters(true);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(wide[c].size(), plain[c].size()) << name;
            for (size_t i = 0; i < wide[c].size(); ++i)
                ASSERT_EQ(std::memcmp(&wide[c][i], &plain[c][i], sizeof(float)), 0)
                    << name << ", channel " << c << " at " << i << ": " << wide[c][i] << " and " << plain[c][i];
        }
    }
}

// The kernel of the resampler at one output frame, computed there.
ImpulseData resampledDirectly(ImpulseData const& in, double targetRate) {
    // Above 1 the impulse is upsampled; below 1 the cutoff drops to the ratio and halfWidth
    // widens, so at 48000 to 44100 ratio and cutoff are 0.91875 and halfWidth is about 34.83 input
    // frames.
    double const ratio = targetRate / in.sampleRate;
    double const cutoff = std::min(1.0, ratio), halfWidth = 32.0 / cutoff;
    ImpulseData out;
    out.channels = in.channels;
    out.sampleRate = targetRate;
    // 3000 frames at ratio 0.91875 give ceil(2756.25) = 2757 output frames, and never fewer than
    // one.
    out.frames = std::max(1, int(std::ceil(double(in.frames) * ratio)));
    for (int m = 0; m < out.frames; ++m) {
        // t is the output frame's position in input frames; only inputs within halfWidth of it
        // contribute.
        double const t = double(m) / ratio;
        for (int c = 0; c < in.channels; ++c) {
            double sum = 0.0;
            for (int k = std::max(0, int(std::ceil(t - halfWidth))); k <= std::min(in.frames - 1, int(t + halfWidth));
                 ++k) {
                double const d = t - k, x = std::numbers::pi * cutoff * d, u = std::numbers::pi * d / halfWidth;
                // Blackman window across the kernel: 1 at the centre and 0 at ±halfWidth.
                double const window = 0.42 + 0.5 * std::cos(u) + 0.08 * std::cos(2.0 * u);
                // The cutoff factor scales the narrowed kernel back to unit gain; the d = 0 case
                // avoids dividing zero by zero.
                sum += cutoff * (d == 0.0 ? 1.0 : std::sin(x) / x) * window * in.samples[size_t(k * in.channels + c)];
            }
            out.samples.push_back(float(sum));
        }
    }
    return out;
}

TEST(PlaybackReference, ImpulseResamplingPerPhaseMatchesTheKernelPerFrame) {
    struct RateCase {
        double from, to;
        int channels;
    };
    // Up, down, a large ratio, and rates that are not whole numbers (computed per frame).
    RateCase const cases[] = {{44100, 48000, 2}, {48000, 44100, 1}, {22050, 96000, 1}, {96000, 44100, 2},
                              {44100.5, 48000, 1}};
    for (RateCase const& rc : cases) {
        ImpulseData in;
        in.channels = rc.channels;
        in.frames = 3000;
        in.sampleRate = rc.from;
        for (int i = 0; i < in.frames * in.channels; ++i)
            in.samples.push_back(float(std::sin(0.37 * i) * std::exp(-0.001 * i)) + (i == 40 ? 1.0f : 0.0f));
        // The direct evaluation is the expected result, while resampleImpulse works in place on a
        // copy of the input.
        ImpulseData const expected = resampledDirectly(in, rc.to);
        ImpulseData got = in;
        resampleImpulse(got, rc.to);
        ASSERT_EQ(got.frames, expected.frames) << rc.from << " to " << rc.to;
        ASSERT_EQ(got.samples.size(), expected.samples.size());
        EXPECT_EQ(got.sampleRate, rc.to);
        for (size_t i = 0; i < got.samples.size(); ++i)
            ASSERT_NEAR(got.samples[i], expected.samples[i], 1e-6) << rc.from << " to " << rc.to << " at " << i;
    }
}

}  // namespace
