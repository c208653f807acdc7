// Any bytes as a standard MIDI file, as tesk-render and the phrase library
// read them: refused with a message, or merged events that obey the reader's
// own promises.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/tesk-render/StandardMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    tarvo::StandardMidiFile file;
    std::string error;
    if (!tarvo::parseMidiFile(data, size, file, error)) {
        if (error.empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    uint64_t last = 0;
    for (tarvo::MidiFileEvent const& event : file.events) {
        if (event.status < 0x80 || event.status > 0xEF || event.data1 > 127 || event.data2 > 127 || event.tick < last)
            __builtin_trap();
        last = event.tick;
    }
    return 0;
}
