// Time-stretch inside a real voice: the vocoder replaces the window refill,
// the note lasts the sample's length over the speed at the sample's pitch.
// The group sizes the voices' memory for its chain when its audio starts, so
// a stretch works without anyone asking for the buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"
#include "engine/dsp/filters/osc/FilterTimestretch.h"
#include "tests/osc/OscMeasure.h"
#include "tests/voice/VoiceRig.h"

namespace {

using namespace tarvo;

struct StretchPlayer : VoiceRig {
    explicit StretchPlayer(std::string const& description) : VoiceRig(description), output(nullptr, 2, 64) {
        outputs[0] = &output;
        context.outputs = outputs;
        context.outputCount = 1;
    }
    ~StretchPlayer() { context.outputs = nullptr; }

    // Renders until the voice group is empty (or `limit` blocks); the left channel.
    std::vector<float> play(int limit) {
        std::vector<float> left;
        for (int b = 0; b < limit && (b == 0 || voiceGroup(0)->voices > 0); ++b) {
            output.activeMask = 0;
            instrument->renderVoices(0, 64);
            instrument->renderEffects(64);
            for (int i = 0; i < 64; ++i)
                left.push_back(output.isActive(0) ? output.channels[0][i] : 0.0f);
            context.sampleCounter += 64;
        }
        return left;
    }

    Bus output;
    Bus* outputs[1] = {};
};

TEST(TimestretchVoice, TheNoteLastsLengthOverSpeedAtItsPitch) {
    struct Case {
        double speed;  // normalised: 0.5 is 100 %
        bool sizeByHand;  // grow the voices' memory here as well (the group already did)
        double duration;  // in sample lengths
    };
    size_t const length = 44100;
    for (Case c : {Case{0.25, true, 2.0}, Case{1.0, true, 0.5}, Case{0.25, false, 2.0}}) {
        StretchPlayer player(
            "{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup' } ], 'Groups':[ { 'Module':'Group',"
            " 'Quality':'Eco', 'Filters':[ { 'Module':'FilterTimestretch', 'Keytrack':'Off', 'Speed':" +
            std::to_string(c.speed) + " } ], 'Zones':[ { 'Module':'Zone', 'Sample':'tone', 'Root Key':60 } ] } ] }");
        ASSERT_NE(player.instrument, nullptr);
        auto* stretch = static_cast<FilterTimestretch*>(player.group(0)->getList(Group::kFilters)->at(0));
        ASSERT_NE(stretch, nullptr);
        stretch->initAudio(&player.context, 64);
        if (c.sizeByHand)
            player.voices()->perVoiceExtraBuffer(stretch->getRequiredMemoryBufferBytes());
        EXPECT_TRUE(makeResident(static_cast<Zone*>(player.group(0)->zones()->at(0))->sample(),
                                 filter_harness::sine(440.0, 44100.0, length, 0.5), 1, 44100.0f));
        player.note(60);
        std::vector<float> const out = player.play(20000);
        size_t end = out.size();
        while (end > 0 && std::fabs(out[end - 1]) < 1e-4f)
            --end;
        double const expected = c.duration * double(length);
        EXPECT_GE(double(end), expected - 2048.0) << "speed " << c.speed << " sized by hand " << c.sizeByHand;
        EXPECT_LE(double(end), expected + 8.0 * 512.0 * c.duration + 1024.0) << "speed " << c.speed;
        std::vector<float> const middle(out.begin() + ptrdiff_t(end / 4), out.begin() + ptrdiff_t(end / 2));
        EXPECT_NEAR(osc_test::peakHz(middle, 0, 44100.0, 440.0, 8.0) / 440.0, 1.0, 0.005) << "speed " << c.speed;
    }
}

}  // namespace
