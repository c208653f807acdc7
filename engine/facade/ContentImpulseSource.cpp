/*
 * Decodes a named convolution impulse from the content container into interleaved floats. setIndex
 * replaces the copy of the sample index under the mutex. readImpulse looks the name up under that
 * same mutex, then checks the content and the record's size and decodes without the lock. Each
 * failure returns false with a short error text.
 */
#include "engine/facade/ContentImpulseSource.h"

#include "engine/content/ContainerSampleReader.h"
#include "engine/content/ContentInterfaces.h"
#include "engine/voice/SamplePool.h"

namespace tarvo {

namespace {
// Longest impulse decoded at all, whatever its rate (ten minutes at 48 kHz).
constexpr int64_t MaxSamples = int64_t(48000) * 600 * 2;
}  // namespace

void ContentImpulseSource::setIndex(std::vector<BlobSampleIndex> const& index) {
    std::lock_guard<std::mutex> lock(mutex_);
    index_ = index;
}

bool ContentImpulseSource::readImpulse(char const* name, ImpulseData& out, std::string& error) {
    BlobSampleIndex record;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record is copied out so the decode below runs without the mutex, and setIndex may
        // replace the index meanwhile.
        for (BlobSampleIndex const& entry : index_)
            if (SamplePool::sameName(entry.name, name)) {
                record = entry;
                found = true;
                break;
            }
    }
    if (!found) {
        error = "not in the content";
        return false;
    }
    if (content_ == nullptr || content_->getDelegate() == nullptr) {
        error = "no content";
        return false;
    }
    // The product is formed in 64 bits so it cannot overflow before the cap. For example, 2
    // channels of 28,800,001 frames is 57,600,002 samples, which is over the 57,600,000 limit and
    // is refused.
    if (record.channels < 1 || record.frames < 1 || int64_t(record.frames) * record.channels > MaxSamples) {
        error = "unusable size";
        return false;
    }
    out.channels = record.channels;
    out.frames = record.frames;
    out.sampleRate = record.sampleRate;
    out.samples.assign(size_t(record.frames) * size_t(record.channels), 0.0f);
    ContainerSampleReader reader(*content_->getDelegate(), record);
    if (!reader.readFloats(out.samples.data(), 0, record.frames)) {
        error = "could not be decoded";
        return false;
    }
    return true;
}

}  // namespace tarvo
