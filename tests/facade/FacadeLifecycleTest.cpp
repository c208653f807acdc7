// The facade opened on a real container: loading, rendering notes, refusing
// what it must refuse and keeping the previous instrument when it does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FacadeRig.h"
#include "engine/dsp/Bus.h"
#include "engine/model/Context.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"

using namespace tarvo;
using facade_test::ContentFile;
using facade_test::FacadeRig;

namespace {

// Collects every message sent to the text sink, each followed by a newline, in `all`. It installs
// itself on construction and puts the previous sink back on destruction, so output is captured
// only within its scope.
class QuietText : public ITextSink {
public:
    QuietText() { previous_ = setTextSink(this); }
    ~QuietText() override { setTextSink(previous_); }
    void debugText(char const* text, int) override { (all += text) += "\n"; }
    void errorText(char const* text, int) override { (all += text) += "\n"; }
    std::string all;

private:
    ITextSink* previous_;
};

TEST(FacadeLifecycle, OpensLoadsAndPlaysANote) {
    FacadeRig rig;
    // The instrument names, in the order they are listed in the container.
    EXPECT_EQ(rig.pub.getInstrumentNames(), (std::vector<std::string>{"kit", "second", "broken", "outside"}));
    Instrument* kit = rig.pub.getInstrument();
    ASSERT_NE(kit, nullptr);
    EXPECT_STREQ(kit->name.get(), "kit");
    // The first zone of the first group. The casts depend on the kit holding a Group and a Zone at
    // those positions.
    Zone* sine = static_cast<Zone*>(static_cast<Group*>(kit->getList(Instrument::kGroups)->at(0))->zones()->at(0));
    ASSERT_NE(sine->sample(), nullptr);
    EXPECT_EQ(sine->sample()->frames, 22050) << "the sample index gave the sample its length";

    EXPECT_EQ(rig.renderBlock(), 0.0f) << "silence before any note, whatever the host buffer held";
    rig.pub.receiveMidi(0x90, 60, 127, 0.0f);
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
        peak = std::max(peak, rig.renderBlock());
    EXPECT_GT(peak, 0.05f) << "the sine zone sounds";
    EXPECT_EQ(rig.pub.getActiveOutputs(), 1);
    EXPECT_GE(rig.pub.getCurrentPolyphony(), 1);
}

TEST(FacadeLifecycle, ContentThatCannotBeOpenedIsRefused) {
    QuietText quiet;
    TEPub pub;
    // A fresh TEPub with nothing initialised, so every load fails.
    EXPECT_FALSE(pub.loadContent()) << "no blob access";
    EXPECT_FALSE(pub.initialiseFromBlobFile("/nonexistent/TEInstrument.blob"));
    EXPECT_FALSE(pub.loadInstrument("kit")) << "nothing open";
    EXPECT_TRUE(pub.getInstrumentNames().empty());
    // Render calls before anything is set up are harmless.
    pub.renderVoices(0, 64);
    pub.renderEffects(64);
    pub.receiveMidi(0x90, 60, 100, 0.0f);
}

TEST(FacadeLifecycle, FailedLoadsKeepThePreviousInstrument) {
    FacadeRig rig;
    Instrument* kit = rig.pub.getInstrument();
    struct Case {
        char const* name;
        char const* message;
    } const cases[] = {
        {"missing", "Instrument not found"},
        {"broken", "could not be read"},
        {"outside", "Sample name refused"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case, so `text.all` holds only that case's messages.
        QuietText text;
        EXPECT_FALSE(rig.pub.loadInstrument(c.name));
        EXPECT_NE(text.all.find(c.message), std::string::npos) << text.all;
        // The pointer is unchanged, so the previous instrument is still the current one.
        EXPECT_EQ(rig.pub.getInstrument(), kit);
    }
    rig.pub.receiveMidi(0x90, 60, 127, 0.0f);
    float peak = 0.0f;
    for (int b = 0; b < 10; ++b)
        peak = std::max(peak, rig.renderBlock());
    EXPECT_GT(peak, 0.05f) << "the kept instrument still plays";
}

TEST(FacadeLifecycle, SwapWaitsForTheRenderLock) {
    FacadeRig rig;
    Instrument* kit = rig.pub.getInstrument();
    std::atomic<bool> done{false};
    rig.pub.renderLock().audioRenderLock_lock();  // as if the audio thread were inside a render call
    // The load runs on its own thread because it must block until the lock is released.
    std::thread loader([&] {
        EXPECT_TRUE(rig.pub.loadInstrument("second"));
        done = true;
    });
    // A 100 ms pause gives the loader time to finish. If `done` is still false afterwards, the
    // load is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "the swap waits until rendering lets go";
    rig.pub.renderLock().audioRenderLock_unlock();
    loader.join();
    EXPECT_TRUE(done);
    EXPECT_NE(rig.pub.getInstrument(), kit);
    EXPECT_STREQ(rig.pub.getInstrument()->name.get(), "second");
}

TEST(FacadeLifecycle, InstrumentsSwapWhileAudioRuns) {
    // The audio thread renders and plays notes while the message thread loads
    // instrument after instrument; the sanitizers watch for an instrument
    // used after it was destroyed.
    FacadeRig rig;
    rig.pub.setOfflineRenderingMode(false);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int key = 60;
        while (!stop) {
            rig.pub.receiveMidi(0x90, key, 100, 0.0f);
            rig.pub.renderVoices(0, FacadeRig::Block);
            rig.pub.renderEffects(FacadeRig::Block);
            rig.pub.receiveMidi(0x80, key, 0, 0.0f);
            key = key == 60 ? 62 : 60;
        }
    });
    // Twelve loads that alternate "second" and "kit"; i = 11 is odd, so the last one loads "kit".
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(rig.pub.loadInstrument(i % 2 ? "kit" : "second"));
    stop = true;
    audio.join();
    EXPECT_STREQ(rig.pub.getInstrument()->name.get(), "kit");
}

TEST(FacadeLifecycle, RenderingAdvancesTimeByTheSamplesRendered) {
    // A host block split at MIDI events renders several short pieces: time
    // must follow the samples, or phrases drift and start early.
    FacadeRig rig;
    Context* context = rig.pub.getContext();
    int32_t const counter = context->sampleCounter;
    double const position = context->songPosition;
    rig.pub.renderVoices(0, 10);
    rig.pub.renderEffects(10);
    EXPECT_EQ(context->sampleCounter, counter) << "during a block the clock reads the block's start";
    rig.pub.renderVoices(0, 20);
    rig.pub.renderEffects(20);
    // Each render adds the length of the previous call at its start: nothing after 10, +10 after
    // 20, then +20 and +64, so 10 + 20 + 64 = 94.
    EXPECT_EQ(context->sampleCounter, counter + 10);
    rig.pub.renderVoices(0, 64);
    rig.pub.renderEffects(64);
    rig.pub.renderVoices(0, 64);
    EXPECT_EQ(context->sampleCounter, counter + 94);
    // The song position advances by beatsPerSample for each counted sample.
    EXPECT_DOUBLE_EQ(context->songPosition, position + 94 * context->beatsPerSample);
    // Pieces of one fixed block (offsets within it) count once, when the block is full.
    rig.pub.renderVoices(0, 30);
    rig.pub.renderVoices(30, 34);
    rig.pub.renderVoices(0, 64);
    // The first +64 is the block rendered at 541. The second +64 is the block rendered in pieces
    // of 30 and 34, counted once.
    EXPECT_EQ(context->sampleCounter, counter + 94 + 64 + 64);
}

TEST(FacadeLifecycle, AudioSetupValues) {
    FacadeRig rig;
    // 48 is refused, and the previous maximum of 64 stays.
    EXPECT_FALSE(rig.pub.setRenderBlockSize(48));
    EXPECT_EQ(rig.pub.getMaxBlockSize(), 64);
    EXPECT_TRUE(rig.pub.setRenderBlockSize(32));
    EXPECT_EQ(rig.pub.getMaxBlockSize(), 32);
    EXPECT_EQ(rig.pub.getMinBlockSize(), 0) << "no convolution in this kit";

    // A request for 0.01 s is raised to 0.05 s, while 2.0 s is kept as it is.
    rig.pub.setStreambufferSizeSeconds(0.01);
    EXPECT_DOUBLE_EQ(rig.pub.getSamplePool()->getPreloadSeconds(), 0.05);
    rig.pub.setStreambufferSizeSeconds(2.0);
    EXPECT_DOUBLE_EQ(rig.pub.getSamplePool()->getPreloadSeconds(), 2.0);

    // Three outputs of 2, 2 and 1 channels read five channel pointers.
    float buffers[5][64] = {};
    float* channels[6] = {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], nullptr};
    // The list of counts ends at the 0, and the channel array has a trailing nullptr.
    int const counts[] = {2, 2, 1, 0};
    rig.pub.setAudioOutputBuffers(channels, counts);
    Context* context = rig.pub.getContext();
    // Each output's channels start at the sum of the earlier counts: 0, 2 and 4.
    ASSERT_EQ(context->outputCount, 3);
    EXPECT_EQ(context->outputs[2]->channelCount, 1);
    EXPECT_EQ(context->outputs[2]->channels, channels + 4);
    EXPECT_EQ(context->outputs[1]->channels, channels + 2);
}

}  // namespace
