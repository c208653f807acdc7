#pragma once
// Renders MIDI through the engine facade exactly as a host does offline: the
// transport plays from bar 1 (or stands still), stopping and starting at the
// job's transport changes; every host block passes the transport, and each
// message arrives at its sample, with the audio before it rendered in render
// blocks. A stopped transport keeps its position: playing again continues
// from where it stopped. Message times count render samples, whether the
// transport plays or not.

#include <string>
#include <vector>

#include "tools/tesk-render/RenderOptions.h"
#include "tools/tesk-render/Timeline.h"

namespace tarvo {

// The host's transport starts (playing) or stops at a sample of the render.
struct TransportChange {
    int64_t sample = 0;
    bool playing = true;
};

// A note the engine started: the render sample, key, velocity, the index of
// the group that played it, and the song position there in quarter notes.
struct NoteStart {
    int64_t sample = 0;
    int key = 0, velocity = 0, group = 0;
    double quarters = 0.0;
};

// Takes the rendered audio as it is made, in order; false stops the render.
class RenderSink {
public:
    virtual ~RenderSink() = default;
    virtual bool write(float const* left, float const* right, int64_t frames) = 0;
};

struct RenderJob {
    std::string contentPath;
    std::string instrument;  // empty: the first one
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<TimedMidi> events;  // by sample
    Timeline timeline{120.0};
    double rate = 44100.0;
    int block = 512;
    int64_t frames = 0;  // 0: until the voices have died away after the last event
    bool stopped = false;                   // the transport stands still from the start
    std::vector<TransportChange> transport;  // by sample
    bool recordNotes = false;                // fill RenderResult::notes
    RenderSink* sink = nullptr;              // set: the audio goes here instead of RenderResult::left/right
};

struct RenderResult {
    std::string instrument;
    std::vector<float> left, right;  // empty when the job had a sink
    int64_t frames = 0;              // length of the render
    float peak = 0.0f;               // largest magnitude in either channel
    double wallSeconds = 0.0;  // time spent in the render loop
    int peakVoices = 0;
    std::vector<NoteStart> notes;  // when the job asked for them, in time order
};

// False, with `error` set, when the content, the instrument or a --set
// cannot be used.
bool renderOffline(RenderJob const& job, RenderResult& out, std::string& error);

// After the last event, how long a render of unspecified length may wait
// for the voices to end.
inline constexpr double MaxTailSeconds = 30.0;

}  // namespace tarvo
