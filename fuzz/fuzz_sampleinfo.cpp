// Any bytes as a sample file (WAV, AIFF or CAF): read its header.

#include <cstddef>
#include <cstdint>

#include "engine/content/File.h"
#include "engine/content/SampleInfo.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    tarvo::MemoryFile file(data, size);
    tarvo::SampleHeader header;
    uint64_t dataOffset = 0;
    tarvo::SampleInfo info(&file, &header, &dataOffset);
    if (info.readFile()) {
        // A header that was accepted must be usable as read.
        if (header.channels < 1 || header.channels > tarvo::MaxSampleChannels || header.frames < 0 ||
            !tarvo::isSupportedSampleFormat(header.format) || !(header.sampleRate > 0.0f))
            __builtin_trap();
        if (!header.slices.empty() && (header.slices.size() != size_t(header.slices[0]) + 3 || header.slices.back() != -1))
            __builtin_trap();
    }
    return 0;
}
