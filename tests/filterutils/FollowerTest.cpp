// The envelope follower's values, its guards and its controller output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/filters/utility/FilterEnvFollower.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FakeVoice;
using filter_harness::FilterRig;
using Channels = std::vector<std::vector<float>>;

// Range R maps −R…0 dB onto 0…1: 1 + ln(v)/(R·0.11513); values at or below
// 10⁻⁸ (silence, negative scales, NaN) give 0, never −∞ or NaN.
TEST(FilterEnvFollower, RangeMapping) {
    struct Case {
        float v;
        int range;
        float expected;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Case const cases[] = {{0.5f, 0, 0.5f},   {1.0f, 60, 1.0f},        {0.001f, 60, 0.0f}, {0.5f, 60, 1.0f - 0.693147f / 6.9078f},
                          {0.0f, 60, 0.0f},  {-0.3f, 60, 0.0f},       {nan, 60, 0.0f},    {1e-9f, 100, 0.0f}};
    for (Case const& c : cases)
        EXPECT_NEAR(FilterEnvFollower::valueFor(c.v, c.range), c.expected, 1e-4f) << c.v << " " << c.range;
}

struct Followed {
    FilterRig rig{"FilterEnvFollower"};
    float last(int index) const {
        float value = std::numeric_limits<float>::quiet_NaN();
        for (auto const& [at, v] : rig.voice.modSourceWrites)
            if (at == index)
                value = v;
        return value;
    }
};

TEST(FilterEnvFollower, PeakRmsAndModInput) {
    struct Case {
        int mode;
        int range;
        float scale;
        float expected;
    };
    Case const cases[] = {
        {FilterEnvFollower::Peak, 0, 1.0f, 0.5f},
        {FilterEnvFollower::Rms, 0, 1.0f, 0.5f * 1.414f},
        {FilterEnvFollower::Peak, 60, 1.0f, 1.0f - 0.693147f / 6.9078f},
        {FilterEnvFollower::Peak, 60, -1.0f, 0.0f},  // a bipolar routing's negative half
        {FilterEnvFollower::ModInput, 0, 0.3f, 0.3f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " range " + std::to_string(c.range));
        Followed f;
        f.rig.set(FilterEnvFollower::kMode, c.mode);
        f.rig.set(FilterEnvFollower::kRange, c.range);
        f.rig.set(FilterEnvFollower::kDest, 2);
        f.rig.start();
        Channels channels{std::vector<float>(64, 0.5f), std::vector<float>(64, -0.5f)};
        for (int block = 0; block < 3000; ++block) {
            f.rig.input(FilterEnvFollower::InScale) = c.scale;
            f.rig.render(channels, 2);
        }
        EXPECT_EQ(channels[0][0], 0.5f);  // the audio is unchanged
        EXPECT_NEAR(f.last(-3), c.expected, 1e-4f);
    }
}

// Silence with a range: 0, not the logarithm of 0; a zero-length block does nothing.
TEST(FilterEnvFollower, SilenceAndEmptyBlocks) {
    Followed f;
    f.rig.set(FilterEnvFollower::kRange, 48);
    f.rig.set(FilterEnvFollower::kMode, FilterEnvFollower::Rms);
    f.rig.start();
    Channels channels{std::vector<float>(64, 0.0f)};
    f.rig.render(channels, 1);
    EXPECT_EQ(f.last(-1), 0.0f);
    size_t const writes = f.rig.voice.modSourceWrites.size();
    float* pointer = channels[0].data();
    int count = 1;
    f.rig.filter->render(&f.rig.state, &pointer, 0, count);
    int none = 0;
    f.rig.filter->render(&f.rig.state, &pointer, 64, none);  // no channels: no division by zero
    EXPECT_EQ(f.rig.voice.modSourceWrites.size(), writes + 1);
    EXPECT_EQ(f.last(-1), 0.0f);
}

// Several voices of one follower writing a controller in one engine block:
// the first sets it, later ones only raise it; the next block starts afresh.
TEST(FilterEnvFollower, VoicesWritingOneControllerKeepTheLargest) {
    FilterRig rig("FilterEnvFollower");
    rig.set(FilterEnvFollower::kMode, FilterEnvFollower::ModInput);
    rig.set(FilterEnvFollower::kOutputCC, 7);
    rig.start();
    FakeVoice voices[3];
    FilterState states[3];
    for (int v = 0; v < 3; ++v) {
        states[v].filter = rig.filter.get();
        rig.filter->init(&states[v], &voices[v], rig.context.samplePeriod);
    }
    std::vector<float> silence(64, 0.0f);
    float* pointer = silence.data();
    auto renderVoice = [&](int v, float value) {
        states[v].values[FilterEnvFollower::InScale] = value;
        int count = 1;
        rig.filter->render(&states[v], &pointer, 64, count);
    };
    auto controllerWrites = [&](int v) {
        int writes = 0;
        for (auto const& [at, value] : voices[v].modSourceWrites)
            writes += at == 7 ? 1 : 0;
        return writes;
    };
    renderVoice(0, 0.4f);
    renderVoice(1, 0.9f);
    renderVoice(2, 0.6f);  // lower than 0.9: leaves the controller alone
    EXPECT_EQ(controllerWrites(0), 1);
    EXPECT_EQ(controllerWrites(1), 1);
    EXPECT_EQ(controllerWrites(2), 0);
    rig.context.sampleCounter += 64;  // next engine block
    renderVoice(2, 2.5f);
    EXPECT_EQ(controllerWrites(2), 1);
    EXPECT_EQ(voices[2].modSourceWrites.back().second, 1.0f);  // clamped to ±1
}

}  // namespace
}  // namespace tarvo
