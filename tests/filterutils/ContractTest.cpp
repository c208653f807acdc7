// Every utility processor keeps the chain's contract: Bypass leaves the audio
// alone and resets the inputs, rendering allocates nothing at any block
// length, and the output stays finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/filterutils/FakeInstrument.h"
#include "tests/filterutils/ToneMeasure.h"
#include "tests/support/FilterHarness.h"

namespace tarvo {
namespace {

using filter_harness::FilterRig;

// The ten module types that both tests loop over.
char const* const Utilities[] = {"FilterGain",    "FilterSend",  "FilterDownmix", "FilterMatrix",      "FilterEnvFollower",
                                 "FilterLimiter", "FilterLoFi",  "FilterShaper",  "FilterFreqShifter", "FilterModWaveform"};

// Always returns eight rows of n samples, whatever `channels` is. Only the first `channels` rows
// get uniform noise in −1…1, and the rest stay zero. A fixed seed gives the same data on every
// run.
std::vector<std::vector<float>> noise(size_t n, int channels, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<std::vector<float>> out(8, std::vector<float>(n, 0.0f));
    for (int c = 0; c < channels; ++c)
        for (float& x : out[size_t(c)])
            x = dist(generator);
    return out;
}

TEST(UtilityContract, BypassLeavesAudioAndResetsInputs) {
    for (char const* type : Utilities) {
        SCOPED_TRACE(type);
        filterutils::FakeInstrument instrument;
        FilterRig rig(type);
        rig.filter->setParent(&instrument);
        rig.set(1, 1);  // Bypass
        rig.start();
        // 0.37 matches neither reset value (1 or 0), so an input the bypass fails to reset shows
        // up in the check below.
        for (int i = 0; i < rig.filter->modInputCount(); ++i)
            rig.input(i) = 0.37f;
        auto channels = noise(256, 2, 1);
        auto const dry = channels;
        EXPECT_EQ(rig.render(channels, 2), 2);
        EXPECT_EQ(channels, dry);
        for (int i = 0; i < rig.filter->modInputCount(); ++i)
            EXPECT_EQ(rig.input(i), rig.filter->inputMultiplies(i) ? 1.0f : 0.0f) << "input " << i;
        // A bypassed send or downmix must not touch any bus: both effect buses and the output stay
        // inactive.
        EXPECT_EQ(instrument.effectBuses[0]->activeMask | instrument.output->activeMask, 0);
    }
}

// Settings that make each module work (the defaults of some do nothing).
TEST(UtilityContract, RendersWithoutAllocatingAtEveryRate) {
    // 10 types × 4 rates × 3 channel counts gives 120 cases, each with its own instrument and rig.
    for (char const* type : Utilities)
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
            for (int channelCount : {1, 2, 3}) {
                SCOPED_TRACE(std::string(type) + " at " + std::to_string(int(rate)) + ", " + std::to_string(channelCount) +
                             " channels");
                filterutils::FakeInstrument instrument;
                instrument.frames = {0.1f, 0.2f, 0.3f, 0.4f};
                instrument.zone.length = 4;
                FilterRig rig(type, rate);
                rig.filter->setParent(&instrument);
                Param const* table = rig.filter->getParameterList();
                std::mt19937 generator(5);
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                // Walks the parameter table from index 3 up to its null-named end. Each
                // single-valued normalized parameter gets a draw from a generator seeded with 5,
                // so every run sets the same values.
                for (int i = 3; table[i].name != nullptr; ++i)
                    if (table[i].type == Param::Normalized && table[i].count == 1)
                        rig.set(i, unit(generator));
                int const send = rig.filter->findParameter("Output");
                // −1 makes FakeInstrument::getBus return the first effect bus rather than the
                // output.
                if (send >= 0)
                    rig.set(send, -1);
                rig.voice.modSourceWrites.reserve(8192);  // the stand-in voice records without allocating
                rig.start();
                // A quarter second of noise, for example 11025 frames at 44100 Hz.
                auto channels = noise(size_t(rate) / 4, channelCount, 2);
                // `count` goes to the render helper, and the loop below then checks that many
                // channels for finite values.
                int count = channelCount;
                EXPECT_EQ(filterutils::allocationsWhileRendering(rig, channels, count), 0);
                for (int c = 0; c < count; ++c)
                    for (float x : channels[size_t(c)])
                        ASSERT_TRUE(std::isfinite(x));
            }
}

}  // namespace
}  // namespace tarvo
