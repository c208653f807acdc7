#pragma once
// Serves convolution impulses from the content container: the sample named
// in the content's sample index, decoded whole by a reader of its own (the
// pool's decoder scratch belongs to the loading thread).
//
// Threads: setIndex on the message thread (with each instrument load);
// readImpulse on the impulse worker. The index copy is under a mutex; the
// container reads are positional and may run beside the disk thread.

#include <mutex>
#include <vector>

#include "engine/content/BlobSampleIndex.h"
#include "engine/dsp/convolution/ImpulseSource.h"

namespace tarvo {

class ContentAdapter;

class ContentImpulseSource final : public IImpulseSource {
public:
    // `sharingKey` names the content file (empty: impulses are not shared).
    explicit ContentImpulseSource(ContentAdapter* content, std::string sharingKey = {})
        : content_(content), key_(std::move(sharingKey)) {}
    void setIndex(std::vector<BlobSampleIndex> const& index);
    bool readImpulse(char const* name, ImpulseData& out, std::string& error) override;
    std::string sharingKey() const override { return key_; }

private:
    ContentAdapter* content_;
    std::string const key_;
    std::mutex mutex_;
    std::vector<BlobSampleIndex> index_;
};

}  // namespace tarvo
