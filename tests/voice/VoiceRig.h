#pragma once
// A sample pool, a render context and an instrument read from a description:
// enough engine to send MIDI and look at the voices it starts.

#include <cstring>
#include <string>
#include <vector>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamedSample.h"

#include "engine/model/Context.h"
#include "engine/model/Description.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

// Makes a sample's whole audio resident as one ready preload buffer of
// 32-bit floats (interleaved, `channels` wide). False when there is no sample
// or no buffer.
inline bool makeResident(tarvo::Sample* sample, std::vector<float> const& interleaved, int channels, float rate) {
    if (sample == nullptr || channels < 1)
        return false;
    int const frames = int(interleaved.size()) / channels;
    sample->channels = channels;
    sample->frames = frames;
    sample->sampleRate = rate;
    sample->format = 32;
    auto* buffer = new tarvo::StreamBuffer(static_cast<tarvo::StreamedSample*>(sample), 0, frames);
    if (!buffer->reserveOwnData(int(interleaved.size() * sizeof(float)))) {
        delete buffer;
        return false;
    }
    std::memcpy(buffer->data, interleaved.data(), interleaved.size() * sizeof(float));
    buffer->compressed = false;
    buffer->dataSize = int(interleaved.size() * sizeof(float));
    buffer->state.store(tarvo::StreamBuffer::Ready);
    sample->setState(tarvo::Sample::Loaded);
    sample->preloadBuffers.store(buffer);
    return true;
}

struct VoiceRig {
    explicit VoiceRig(std::string const& description) {
        pool.adoptVoicePool(new tarvo::VoicePool, [](tarvo::VoicePool* p) { delete p; });
        instrument = static_cast<tarvo::Instrument*>(tarvo::deserialize(description.c_str(), &pool));
        if (instrument != nullptr) {
            instrument->seedRandom(12345);
            instrument->initAudio(&context);
        }
    }
    ~VoiceRig() { tarvo::Module::destruct(instrument); }

    void note(int key, int velocity = 100, int channel = 0) {
        instrument->midi(tarvo::MIDI{0x90 | channel, key, velocity}, 0.0f);
    }
    void release(int key, int channel = 0) { instrument->midi(tarvo::MIDI{0x80 | channel, key, 64}, 0.0f); }
    void controller(int cc, int value) { instrument->midi(tarvo::MIDI{0xB0, cc, value}, 0.0f); }

    tarvo::Group* group(int i) const {
        return static_cast<tarvo::Group*>(instrument->getList(tarvo::Instrument::kGroups)->at(i));
    }
    tarvo::VoiceGroup* voiceGroup(int i) const {
        return static_cast<tarvo::VoiceGroup*>(instrument->getList(tarvo::Instrument::kVoiceGroups)->at(i));
    }
    tarvo::VoicePool* voices() const { return pool.voicePool(); }

    // The sample names of the zones a group is playing, newest voice first.
    std::vector<std::string> playing(int groupIndex, bool includeDying = false) const {
        std::vector<std::string> names;
        for (tarvo::Voice* v = group(groupIndex)->voiceList; v != nullptr; v = v->nextInGroup)
            if (includeDying || v->state != tarvo::Voice::Dying)
                names.push_back(v->zone && v->zone->sample() ? v->zone->sample()->getName() : "?");
        return names;
    }
    // Keys of every voice that is not dying, newest first.
    std::vector<int> soundingKeys() const {
        std::vector<int> keys;
        for (tarvo::Voice* v = voices()->sounding(); v != nullptr; v = v->nextInPool)
            if (v->state != tarvo::Voice::Dying)
                keys.push_back(int(v->key));
        return keys;
    }

    tarvo::SamplePool pool;
    tarvo::Context context;
    tarvo::Instrument* instrument = nullptr;
};
