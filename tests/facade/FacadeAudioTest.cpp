// The facade's audio-thread side: silence while the message thread holds the
// render lock, MIDI that waits for it, the transport, and rendering without
// allocating.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/AllocationCounter.h"
#include "FacadeRig.h"
#include "engine/model/Context.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoicePool.h"

using namespace tarvo;
using facade_test::FacadeRig;

namespace {

// Runs `work` on a thread of its own, as the host's audio thread would.
template <class Work>
void onAudioThread(Work work) {
    // Joining at once makes the call synchronous, so the test can read whatever `work` wrote once
    // this returns.
    std::thread audio(work);
    audio.join();
}

// Walks the pool's sounding list through nextInPool and counts the voices whose state equals
// `state`.
int voicesIn(FacadeRig& rig, int state) {
    int n = 0;
    for (Voice* v = rig.pub.getSamplePool()->voicePool()->sounding(); v != nullptr; v = v->nextInPool)
        n += v->state == state;
    return n;
}

TEST(FacadeAudio, SilenceWhileTheRenderLockIsHeld) {
    FacadeRig rig;
    rig.pub.receiveMidi(0x90, 62, 127, 0.0f);
    float before = 0.0f;
    // Keeps the loudest of several blocks, because the first block alone may not reach the peak.
    for (int b = 0; b < 4; ++b)
        before = std::max(before, rig.renderBlock());
    ASSERT_GT(before, 0.05f) << "the noise zone is sounding";

    // The test thread holds the lock here, so the render on the other thread must not wait for it.
    // If it waited, the join would never return.
    rig.pub.renderLock().audioRenderLock_lock();
    float held = -1.0f;
    onAudioThread([&] { held = rig.renderBlock(); });
    rig.pub.renderLock().audioRenderLock_unlock();
    // An exact zero, so the render must clear the buffers rather than leave them as they were.
    EXPECT_EQ(held, 0.0f) << "nothing rendered, and no stale host data left in the buffers";
    EXPECT_GT(rig.renderBlock(), 0.05f) << "sound resumes once the lock is free";
}

TEST(FacadeAudio, MidiWaitsForTheLockInsteadOfRacingIt) {
    FacadeRig rig;
    rig.pub.renderLock().audioRenderLock_lock();
    // This call must return while the lock is held, or the join would hang. The note is therefore
    // held back and does not reach the voices.
    onAudioThread([&] { rig.pub.receiveMidi(0x90, 60, 127, 0.0f); });
    EXPECT_EQ(voicesIn(rig, Voice::Playing), 0) << "the instrument was not touched while locked";
    rig.pub.renderLock().audioRenderLock_unlock();
    float peak = 0.0f;
    for (int b = 0; b < 10; ++b)
        peak = std::max(peak, rig.renderBlock());
    // Exactly one playing voice, so the held-back note was applied once, not dropped and not
    // doubled.
    EXPECT_EQ(voicesIn(rig, Voice::Playing), 1) << "the queued note reached the instrument at the next render";
    EXPECT_GT(peak, 0.05f);
}

TEST(FacadeAudio, TransportStopReleasesEveryNote) {
    FacadeRig rig;
    // A default TransportInfo with only `playing` set.
    TEPub::TransportInfo transport;
    transport.playing = true;
    rig.pub.syncToHostTransport(transport);
    rig.pub.receiveMidi(0x90, 60, 127, 0.0f);
    rig.pub.receiveMidi(0x90, 62, 127, 0.0f);
    rig.renderBlock();
    ASSERT_EQ(voicesIn(rig, Voice::Playing), 2);
    EXPECT_TRUE(rig.pub.getKeyboardState()->isKeyDown(60));

    transport.playing = false;
    // The stop takes effect inside this call, before any render: both voices leave Playing and key
    // 60 is no longer down.
    rig.pub.syncToHostTransport(transport);
    EXPECT_EQ(voicesIn(rig, Voice::Playing), 0) << "controller 123 released them";
    EXPECT_FALSE(rig.pub.getKeyboardState()->isKeyDown(60));
}

TEST(FacadeAudio, TransportStopWhileLockedIsDeliveredLater) {
    FacadeRig rig;
    TEPub::TransportInfo transport;
    transport.playing = true;
    rig.pub.syncToHostTransport(transport);
    rig.pub.receiveMidi(0x90, 60, 127, 0.0f);
    rig.renderBlock();
    rig.pub.renderLock().audioRenderLock_lock();
    transport.playing = false;
    // Sent from another thread while the lock is held, so it returns with the voice still playing.
    onAudioThread([&] { rig.pub.syncToHostTransport(transport); });
    EXPECT_EQ(voicesIn(rig, Voice::Playing), 1);
    rig.pub.renderLock().audioRenderLock_unlock();
    // The stop that was held back is applied during this render.
    rig.renderBlock();
    EXPECT_EQ(voicesIn(rig, Voice::Playing), 0);
}

TEST(FacadeAudio, TransportValuesReachTheContext) {
    FacadeRig rig;
    Context* context = rig.pub.getContext();
    // Going by the checks below, the first, second, fourth and last fields are tempo, numerator,
    // bar start and playing.
    TEPub::TransportInfo transport{140.0, 3, 4, 12.0, 13.5, true};
    int32_t const sync = context->syncCounter;
    rig.pub.syncToHostTransport(transport);
    EXPECT_DOUBLE_EQ(context->tempo, 140.0);
    EXPECT_EQ(context->timeSigNumerator, 3);
    EXPECT_DOUBLE_EQ(context->barStart, 12.0);
    EXPECT_TRUE(context->playing);
    // An accepted sync increases syncCounter, and each rejected one below leaves it as it was.
    EXPECT_GT(context->syncCounter, sync);

    struct Ignored {
        char const* what;
        TEPub::TransportInfo transport;
    } const ignored[] = {
        {"tempo 0", {0.0, 4, 4, 0.0, 0.0, false}},
        {"negative tempo", {-10.0, 4, 4, 0.0, 0.0, false}},
        {"0/4", {100.0, 0, 4, 0.0, 0.0, false}},
        {"4/0", {100.0, 4, 0, 0.0, 0.0, false}},
    };
    // Each invalid update is dropped whole: a tempo of 0 or less, or a numerator or denominator of
    // 0. Even its playing = false does not stop the transport, and the counter does not move.
    for (Ignored const& c : ignored) {
        SCOPED_TRACE(c.what);
        int32_t const counter = context->syncCounter;
        rig.pub.syncToHostTransport(c.transport);
        EXPECT_DOUBLE_EQ(context->tempo, 140.0);
        EXPECT_EQ(context->timeSigNumerator, 3);
        EXPECT_TRUE(context->playing);
        EXPECT_EQ(context->syncCounter, counter);
    }
}

TEST(FacadeAudio, RenderingAllocatesNothing) {
    FacadeRig rig;
    rig.pub.setOfflineRenderingMode(false);  // offline waiting may load (and allocate) by design
    rig.pub.startStreamingSampleData(true);
    for (int b = 0; b < 4; ++b)
        rig.renderBlock();  // first touches out of the way
    TEPub::TransportInfo transport;
    transport.playing = true;
    // Only what runs between start and stop is counted, so the setup and the first blocks may
    // allocate.
    allocation_counter::start();
    for (int b = 0; b < 200; ++b) {
        transport.songPosition = b * 0.1;
        rig.pub.syncToHostTransport(transport);
        // Note-ons arrive on blocks 0, 10, 20 and so on, on key 60 for multiples of 20 and key 62
        // otherwise. The matching note-offs follow five blocks later.
        if (b % 10 == 0)
            rig.pub.receiveMidi(0x90, b % 20 == 0 ? 60 : 62, 100, 0.0f);
        if (b % 10 == 5)
            rig.pub.receiveMidi(0x80, b % 20 == 5 ? 60 : 62, 0, 0.0f);
        rig.pub.renderVoices(0, FacadeRig::Block);
        rig.pub.renderEffects(FacadeRig::Block);
    }
    // Ending on a stop also puts the release of every note under the count.
    transport.playing = false;
    rig.pub.syncToHostTransport(transport);
    float const* input[2] = {rig.left.data(), rig.right.data()};
    rig.pub.audioInput(input, 2, FacadeRig::Block, 0);
    int64_t const allocations = allocation_counter::stop();
    EXPECT_EQ(allocations, 0);
}

TEST(FacadeAudio, AudioInputMixesIntoTheOwnOutput) {
    FacadeRig rig;
    rig.renderBlock();
    std::array<float, FacadeRig::Block> in{};
    in.fill(0.25f);
    float const* input[2] = {in.data(), in.data()};
    rig.pub.renderVoices(0, FacadeRig::Block);
    // Bus 5 is not an effect bus, so the input goes to the instrument's output.
    ASSERT_TRUE(rig.pub.audioInput(input, 2, FacadeRig::Block, 5)) << "no effect bus 5: the instrument's output";
    EXPECT_FLOAT_EQ(rig.left[10], 0.25f) << "copied into a silent channel";
    // Only one channel is passed this time, so 0.25 is added to the left only: left becomes 0.5
    // and right stays 0.25.
    ASSERT_TRUE(rig.pub.audioInput(input, 1, FacadeRig::Block, 5));
    EXPECT_FLOAT_EQ(rig.left[10], 0.5f) << "added to a channel that holds signal";
    EXPECT_FLOAT_EQ(rig.right[10], 0.25f);
    EXPECT_EQ(rig.pub.getActiveOutputs(), 1);
    // A null input array is refused.
    EXPECT_FALSE(rig.pub.audioInput(nullptr, 2, FacadeRig::Block, 0));
}

}  // namespace
