// Rendering, note handling and stealing allocate nothing: counted with a
// replacement of the global allocation functions in this test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "VoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"
#include "engine/dsp/Bus.h"

namespace {

using namespace tarvo;

TEST(RealTime, NotesStealingAndRenderingAllocateNothing) {
    // Voice group 0 caps the instrument at 8 voices and sizes the pool; voice groups 1 and 2 share
    // exclusive group 1, so keys 0 to 63 (group 0, Sinc 8) and keys 64 to 127 (group 1, looped
    // from 100 to 900) choke each other whenever notes alternate between the two ranges.
    VoiceRig rig("{ 'Module':'Instrument', 'Voice Groups':[ { 'Module':'VoiceGroup', 'Max Voices':8 },"
                 " { 'Module':'VoiceGroup', 'Exclusive Group':1 }, { 'Module':'VoiceGroup', 'Exclusive Group':1 } ],"
                 " 'Groups':[ { 'Module':'Group', 'Voice Group':1, 'Quality':'Sinc 8', 'Zones':[ { 'Module':'Zone',"
                 " 'Sample':'a', 'Low Key':0, 'High Key':63 } ] }, { 'Module':'Group', 'Voice Group':2, 'Quality':'High', 'Loop Follows Start':3,"
                 " 'Zones':[ { 'Module':'Zone', 'Sample':'a', 'Low Key':64, 'High Key':127, 'Loop':'On', 'Loop Start':100,"
                 " 'Loop End':900 } ] } ] }");
    ASSERT_NE(rig.instrument, nullptr);
    Sample* sample = static_cast<Zone*>(rig.group(0)->zones()->at(0))->sample();
    ASSERT_NE(sample, nullptr);
    std::vector<float> data(2000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i % 50) / 50.0f - 0.5f;
    sample->channels = 1;
    sample->frames = int(data.size());
    sample->format = 32;
    // The buffer is built before counting starts, so its allocation is not charged to the render;
    // it becomes the sample's preload buffer holding all 2000 frames.
    auto* buffer = new StreamBuffer(static_cast<StreamedSample*>(sample), 0, sample->frames);
    ASSERT_TRUE(buffer->reserveOwnData(int(data.size() * sizeof(float))));
    std::memcpy(buffer->data, data.data(), data.size() * sizeof(float));
    buffer->dataSize = int(data.size() * sizeof(float));
    buffer->state.store(StreamBuffer::Ready);
    sample->preloadBuffers.store(buffer);

    Bus output(nullptr, 2, 64);
    Bus* outputs[1] = {&output};
    rig.context.outputs = outputs;
    rig.context.outputCount = 1;

    // The counter itself works.
    allocation_counter::start();
    // One new of an int must read as exactly one allocation, or the zero expected below would
    // prove nothing.
    int* probe = new int(1);
    int64_t const probed = allocation_counter::stop();
    delete probe;
    ASSERT_EQ(probed, 1);

    // A silent render allocates nothing too: the loudest sample shows the
    // voices really played.
    float loudest = 0.0f;
    allocation_counter::start();
    // Each block plays key 30 + block % 60 (30 to 89, crossing both zones) at velocities 1 to 127,
    // releases a different key every third block and sends controller 121 every 50 blocks, so 200
    // notes on a small pool keep stealing and choking.
    for (int block = 0; block < 200; ++block) {
        rig.note(30 + block % 60, 1 + block % 127);
        if (block % 3 == 0)
            rig.release(30 + (block + 7) % 60);
        if (block % 50 == 0)
            rig.controller(121, 0);
        // Clearing the mask first lets isActive report only the channels written during this
        // block.
        output.activeMask = 0;
        rig.instrument->renderVoices(0, 64);
        rig.instrument->renderEffects(64);
        // Advancing the counter gives each block's events a later time, as a host would between
        // blocks.
        rig.context.sampleCounter += 64;
        for (int c = 0; c < 2; ++c)
            if (output.isActive(c))
                for (int i = 0; i < 64; ++i)
                    loudest = std::max(loudest, std::fabs(output.channels[c][i]));
    }
    EXPECT_EQ(allocation_counter::stop(), 0);
    EXPECT_GT(loudest, 0.05f) << "the notes sounded";
    EXPECT_GT(rig.voices()->getMaxPolyphony(true), 0);
    // The context must not keep pointing at the local bus array, since output is destroyed before
    // rig's destructor runs.
    rig.context.outputs = nullptr;
}

}  // namespace
