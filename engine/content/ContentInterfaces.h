#pragma once
// The seams between the engine and the content file. The engine only calls
// the adapters; a host may put its own IContentManager or IBlobAccess behind
// them.
//
// Threads: readBlob/readFromBlob may be called from the loading thread and the
// disk thread at once; implementations must keep every read self-contained
// (TEBlobFileReader uses pread). The other queries run on the loading thread.

#include <string>
#include <vector>

#include "engine/content/BlobSampleIndex.h"

namespace tarvo {

class IBlobAccess {
public:
    virtual ~IBlobAccess() = default;
    // Reads exactly `size` bytes at absolute `offset`; false otherwise
    // (including a read cut short by the end of the data).
    virtual bool readBlob(void* dst, unsigned long long offset, unsigned size) = 0;
    // Total size in bytes, or -1 when the source cannot tell. Lets readers
    // check sizes taken from the file before they allocate.
    virtual long long blobSize() { return -1; }
};

template <typename Delegate>
class PlatformAdapter {
public:
    explicit PlatformAdapter(Delegate* delegate) : delegate_(delegate) {}
    ~PlatformAdapter() { delegate_ = nullptr; }
    PlatformAdapter(PlatformAdapter const&) = delete;
    PlatformAdapter& operator=(PlatformAdapter const&) = delete;

    Delegate* getDelegate() const { return delegate_; }

private:
    Delegate* delegate_;
};

class BlobAccessAdapter : public PlatformAdapter<IBlobAccess> {
public:
    using PlatformAdapter::PlatformAdapter;
    bool readFromBlob(void* dst, unsigned long long offset, unsigned size) {
        return getDelegate() && getDelegate()->readBlob(dst, offset, size);
    }
    long long blobSize() { return getDelegate() ? getDelegate()->blobSize() : -1; }
};

class IContentManager {
public:
    virtual ~IContentManager() = default;
    virtual void setBlobAccessAdapter(BlobAccessAdapter* adapter) = 0;
    virtual int getNumSamples() = 0;
    virtual std::string getContentSetUUID() = 0;
    virtual std::vector<std::string> getInstrumentIdentifiers() = 0;
    virtual std::string getInstrumentState(std::string const& name) = 0;
    virtual bool getSampleIndex(std::vector<BlobSampleIndex>* index) = 0;
    virtual bool readBlob(void* dst, unsigned long long offset, unsigned size) = 0;
    virtual std::string resolveSamplePath(std::string& path) { return path; }
};

class ContentAdapter : public PlatformAdapter<IContentManager> {
public:
    using PlatformAdapter::PlatformAdapter;
    int getNumSamples() { return getDelegate() ? getDelegate()->getNumSamples() : 0; }
    std::string getContentSetUUID() { return getDelegate() ? getDelegate()->getContentSetUUID() : std::string(); }
    std::vector<std::string> getInstrumentIdentifiers() {
        return getDelegate() ? getDelegate()->getInstrumentIdentifiers() : std::vector<std::string>();
    }
    std::string getInstrumentState(std::string const& name) {
        return getDelegate() ? getDelegate()->getInstrumentState(name) : std::string();
    }
    bool getSampleIndex(std::vector<BlobSampleIndex>* index) {
        return getDelegate() && getDelegate()->getSampleIndex(index);
    }
    bool readBlob(void* dst, unsigned long long offset, unsigned size) {
        return getDelegate() && getDelegate()->readBlob(dst, offset, size);
    }
    std::string resolveSamplePath(std::string& path) {
        return getDelegate() ? getDelegate()->resolveSamplePath(path) : path;
    }
};

}  // namespace tarvo
