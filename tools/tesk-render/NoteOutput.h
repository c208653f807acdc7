#pragma once
// The notes a render started, written for people and for other programs: a
// text list (one note a line: SAMPLE KEY VELOCITY GROUP) and a standard MIDI
// file (type 0, the render's tempo map and meters, every note on channel 10)
// that a host's piano roll reads.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tesk-render/OfflineRender.h"
#include "tools/tesk-render/Timeline.h"

namespace tarvo {

inline constexpr int NoteFileTicksPerQuarter = 960;

std::string noteListText(std::vector<NoteStart> const& notes);
std::vector<uint8_t> noteMidiFile(std::vector<NoteStart> const& notes, Timeline const& timeline);

// Writes bytes to a file; false with `error` when it cannot.
bool writeBytes(std::string const& path, void const* data, size_t size, std::string& error);

}  // namespace tarvo
