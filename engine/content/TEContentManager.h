#pragma once
// Reads the content container: a magic number, the length of a JSON table of
// contents, the table (possibly padded after its closing brace), then the data
// area that every "at_byte" in the table is relative to.
//
// The container comes from outside the program, so everything the table says
// is checked before use: the table length, every instrument's and the sample
// index's location against the container's real size, each key's type, the
// UUID form and the version. A container that fails any check leaves the
// manager uninitialised (every query answers empty) and `lastError()` says why.
//
// Threads: queries run on the loading thread; readBlob may also be called from
// the disk thread (it only forwards to the blob access, which must allow it).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/ContentInterfaces.h"

namespace tarvo {

struct InstrumentIndex {
    std::string name;
    unsigned long long offset = 0;  // absolute
    int size = 0;
};

class TEContentManager final : public IContentManager {
public:
    static constexpr uint32_t Magic = 0x62B14567;
    // Upper bound for a table of contents when the container's size is unknown.
    static constexpr uint32_t MaxTocBytes = 64u << 20;

    TEContentManager() = default;

    void setBlobAccessAdapter(BlobAccessAdapter* adapter) override;
    int getNumSamples() override;
    std::string getContentSetUUID() override;
    std::vector<std::string> getInstrumentIdentifiers() override;
    std::string getInstrumentState(std::string const& name) override;
    bool getSampleIndex(std::vector<BlobSampleIndex>* index) override;
    bool readBlob(void* dst, unsigned long long offset, unsigned size) override;

    // Analyses the container once an adapter is set; retried by every query
    // until it succeeds.
    bool initialise();

    static bool isUuid(std::string const& text);
    // Each part on its own: major >= 1, minor >= 1, patch >= 0.
    static bool acceptsVersion(int major, int minor, int patch);

    std::string const& lastError() const { return lastError_; }
    int versionMajor() const { return major_; }
    int versionMinor() const { return minor_; }
    int versionPatch() const { return patch_; }
    unsigned long long dataBase() const { return dataBase_; }
    int sampleStartsMsec() const { return sampleStartsMsec_; }
    std::vector<InstrumentIndex> const& instruments() const { return instruments_; }
    unsigned long long sampleIndexOffset() const { return sampleIndexOffset_; }
    unsigned long long sampleIndexSize() const { return sampleIndexSize_; }

private:
    struct Location {
        unsigned long long offset = 0;  // absolute
        unsigned long long size = 0;
        bool present = false;
    };

    bool analyseBlob();
    bool interpretToc(std::string text);
    // True when [offset, offset + size) lies inside the container.
    bool inBlob(unsigned long long offset, unsigned long long size);
    bool fail(std::string reason);
    void reset();

    BlobAccessAdapter* adapter_ = nullptr;
    bool initialised_ = false;
    std::string lastError_;
    std::string uuid_;
    int major_ = 0, minor_ = 0, patch_ = 0;
    unsigned long long dataBase_ = 0;
    std::vector<InstrumentIndex> instruments_;
    int sampleStartsMsec_ = 0;
    unsigned long long sampleIndexOffset_ = 0;
    unsigned long long sampleIndexSize_ = 0;
    Location metadataEncrypted_;
    Location metadataPlain_;
};

}  // namespace tarvo
