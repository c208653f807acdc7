#pragma once
// Renders MIDI through the engine facade exactly as a host does offline: the
// transport plays from bar 1 for the whole render (or stands still), every
// host block passes the transport, and each message arrives at its sample,
// with the audio before it rendered in render blocks.

#include <string>
#include <vector>

#include "tools/tesk-render/RenderOptions.h"
#include "tools/tesk-render/Timeline.h"

namespace tarvo {

struct RenderJob {
    std::string contentPath;
    std::string instrument;  // empty: the first one
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<TimedMidi> events;  // by sample
    Timeline timeline{120.0};
    double rate = 44100.0;
    int block = 512;
    int64_t frames = 0;  // 0: until the voices have died away after the last event
    bool stopped = false;
};

struct RenderResult {
    std::string instrument;
    std::vector<float> left, right;
    double wallSeconds = 0.0;  // time spent in the render loop
    int peakVoices = 0;
};

// False, with `error` set, when the content, the instrument or a --set
// cannot be used.
bool renderOffline(RenderJob const& job, RenderResult& out, std::string& error);

// After the last event, how long a render of unspecified length may wait
// for the voices to end.
inline constexpr double MaxTailSeconds = 30.0;

}  // namespace tarvo
