// Any bytes as a content container: open it, read every instrument and the
// sample index, and decode the start of every sample.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/content/ContainerSampleReader.h"
#include "engine/content/TEBlobFileReader.h"
#include "engine/content/TEContentManager.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    fuzz_support::silenceEngineText();
    tarvo::MemoryBlob blob(data, size);
    tarvo::BlobAccessAdapter adapter(&blob);
    tarvo::TEContentManager content;
    content.setBlobAccessAdapter(&adapter);
    // A container the manager refuses ends the run; that is an expected outcome.
    if (!content.initialise())
        return 0;
    // The states are discarded; only reading them is exercised.
    for (auto const& name : content.getInstrumentIdentifiers())
        content.getInstrumentState(name);
    std::vector<tarvo::BlobSampleIndex> index;
    if (!content.getSampleIndex(&index))
        return 0;
    std::vector<float> out;
    int decoded = 0;
    for (auto const& record : index) {
        // Decoding stops after 16 samples to bound each run's time.
        if (++decoded > 16)
            break;
        tarvo::ContainerSampleReader reader(content, record);
        int const frames = record.frames < 2048 ? record.frames : 2048;
        // One spare float keeps data() non-null for a record with zero frames.
        out.assign(size_t(frames) * record.channels + 1, 0.0f);
        reader.readFloats(out.data(), 0, frames);
        if (record.frames > 512)
            reader.readFloats(out.data(), 256, 512);
    }
    return 0;
}
