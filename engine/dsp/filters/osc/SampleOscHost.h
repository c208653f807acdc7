#pragma once
// What the sample oscillator needs from the instrument: another mapping's
// zone, opened for reading. The instrument implements it (it owns mappings,
// zones and samples); the oscillator finds it among its module's ancestors,
// so the DSP code includes nothing of the voice engine and tests plug in a
// stand-in.
//
// Threads: openMappingZone on the audio thread at note start: no allocation,
// no blocking lock (the zone lookup is rebuilt first when marked stale, as
// the voice engine does before a note).

namespace tarvo {

class StreamBufferPlayer;

struct SampleOscZone {
    bool loop = false;        // the zone loops: play its loop
    float tuning = 0.0f;      // the zone's tuning, octaves
    int rootKey = 60;
    float tempo = 0.0f;       // beats per minute the sample was made at; 0 none
    float sampleRate = 44100.0f;
};

class ISampleOscHost {
public:
    // Finds the zone of mapping `mapping` (1-based) whose key and velocity
    // ranges hold `key` and `velocity`, readies `player` on its sample and
    // describes the zone. False when there is no such zone, the sample is not
    // present or it has more than two channels.
    virtual bool openMappingZone(int mapping, int key, int velocity, StreamBufferPlayer& player,
                                 SampleOscZone& zone) = 0;

protected:
    ~ISampleOscHost() = default;
};

}  // namespace tarvo
