// The instrument as the chain's window on other mappings: the sample
// oscillator plays a mapping's zone, the waveform modulator reads one as a
// control signal. Both run at note start and in the render, so nothing here
// allocates or waits: the sample's first resident buffer is read, with its
// use count held so the disk thread keeps it.

#include <algorithm>
#include <cmath>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamBufferPlayer.h"
#include "engine/dsp/filters/Filter.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Sample.h"
#include "engine/voice/Zone.h"

namespace tarvo {

Zone* Instrument::mappingZone(int mapping, int key, int velocity) {
    ModuleList* mappings = getList(kMappings);
    if (mappings == nullptr || mapping < 1 || mapping > mappings->size())
        return nullptr;
    auto* m = static_cast<Mapping*>(mappings->at(mapping - 1));
    if (m == nullptr)
        return nullptr;
    if (m->lookupStale())
        m->zoneLookupRecalc();
    return m->findZone(std::clamp(key, 0, 127), std::clamp(velocity, 0, 127));
}

bool Instrument::openMappingZone(int mapping, int key, int velocity, StreamBufferPlayer& player,
                                 SampleOscZone& zone) {
    player.reset();
    Zone* found = mappingZone(mapping, key, velocity);
    Sample* sample = found != nullptr ? found->sample() : nullptr;
    if (sample == nullptr || sample->channels < 1 || sample->channels > 2 || !player.init(sample, found)) {
        player.reset();
        return false;
    }
    zone.loop = found->loop != 0;
    zone.tuning = float(found->tuneOctaves);
    zone.rootKey = found->rootKey;
    zone.tempo = float(found->origTempo);
    zone.sampleRate = float(sample->sampleRate > 0.0 ? sample->sampleRate : 44100.0);
    return true;
}

bool Instrument::acquireWaveform(int mapping, VoiceInfo const& voice, int keyOffset, WaveformRegion& region) {
    region = WaveformRegion{};
    auto const* played = static_cast<int const*>(voice.getInfo(VoiceInfo::InfoKey));
    auto const* velocity = static_cast<int const*>(voice.getInfo(VoiceInfo::InfoVelocity));
    int const key = std::clamp((played != nullptr ? *played : 60) + keyOffset, 0, 127);
    Zone* zone = mappingZone(mapping, key, velocity != nullptr ? *velocity : 100);
    Sample* sample = zone != nullptr ? zone->sample() : nullptr;
    if (sample == nullptr || sample->channels < 1 || sample->channels > 2)
        return false;
    StreamBuffer* buffer = sample->acquireFirstPreloadBuffer();
    if (buffer == nullptr)
        return false;
    // Only the resident frames can be read here: the region is kept inside
    // the buffer as well as inside the sample.
    int64_t const first = buffer->startFrame;
    int64_t const last = std::min<int64_t>(buffer->endFrame, sample->frames);  // one past
    auto inside = [&](int64_t frame) { return std::clamp(frame, first, std::max(first, last - 1)); };
    bool const loops = zone->loop != 0 && zone->loopEnd > zone->loopStart;
    int64_t start = inside(zone->start);
    int64_t end = inside(int64_t(zone->effectiveEnd()) - 1);  // inclusive
    if (loops) {
        start = std::min(start, inside(zone->loopStart));
        end = inside(int64_t(zone->loopEnd) - 1);
    }
    region.sample = buffer;
    region.start = start;
    region.length = std::max<int64_t>(end - start + 1, 1);
    region.loops = loops ? 1 : 0;
    region.channels = sample->channels;
    region.sampleRate = float(sample->sampleRate > 0.0 ? sample->sampleRate : 44100.0);
    region.rootKey = zone->rootKey;
    return true;
}

void Instrument::readWaveformFrame(WaveformRegion const& region, int64_t frame, float* out) {
    auto const* buffer = static_cast<StreamBuffer const*>(region.sample);
    float frameData[2] = {};
    if (buffer != nullptr && region.channels >= 1 && region.channels <= 2 && buffer->contains(int(frame)))
        buffer->toFloatBuffer(frameData, int(frame), 1, 1.0f);
    out[0] = frameData[0];
    if (region.channels == 2)
        out[1] = frameData[1];
}

void Instrument::releaseWaveform(WaveformRegion& region) {
    if (auto* buffer = static_cast<StreamBuffer*>(region.sample))
        buffer->stopPlaying();
    region.sample = nullptr;
}

}  // namespace tarvo
