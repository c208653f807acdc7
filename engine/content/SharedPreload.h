#pragma once
// Preload data shared by every engine instance of the process that opened the
// same content: a range one instance loaded is handed to the others instead
// of being read again.
//
// Entries are keyed by the content set's UUID and the identity of the file
// that holds it (device and inode, or path and size), so two different files
// that happen to carry one UUID never share bytes. The first instance fixes
// the entry's slot count (its number of samples); a sample whose index lies
// beyond it is loaded privately. A cached range lives as long as some buffer
// uses it: the cache keeps only weak references, so unloading every buffer of
// a range frees it.
//
// Threads: attach/detach and the entry lookup take the process mutex; cache
// walks and the loads themselves run under the entry's own mutex, so two
// instances never load the same range twice. load() is called by a stream
// server's loader (the disk thread or the offline loader), never by the
// audio thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo {

class ContentAdapter;
class StreamBuffer;

class SharedPreload {
public:
    // Upper bound for the slots of one entry, whatever the content claims.
    static constexpr int MaxSlots = 1 << 22;

    static SharedPreload& instance();

    // `fileIdentity` names the file behind the adapter (see identityOfFile);
    // empty means unknown, and the instance then shares with nobody.
    void attach(ContentAdapter* content, std::string const& fileIdentity);
    void detach(ContentAdapter* content);
    // Fills `buffer` from the cache or by loading it (and caching the
    // result). Adapters that never attached load directly.
    bool load(StreamBuffer* buffer, ContentAdapter* content);

    // "device:inode:size" of a file, or empty when it cannot be examined.
    static std::string identityOfFile(std::string const& path);

    // Figures for tests and diagnostics.
    int instancesSharing(ContentAdapter* content);
    int liveRanges(ContentAdapter* content);
    int entryCount();

private:
    struct CachedRange {
        uint64_t offset = 0;
        uint64_t size = 0;
        bool compressed = false;
        std::weak_ptr<uint8_t[]> data;
    };
    struct Entry {
        int instances = 0;
        std::mutex mutex;
        std::vector<std::vector<CachedRange>> slots;
    };

    std::shared_ptr<Entry> entryFor(ContentAdapter* content);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::map<ContentAdapter*, std::string> keys_;
};

// The facade's registration calls.
void PreloadSharing_AttachInstance(ContentAdapter* content, std::string const& fileIdentity);
void PreloadSharing_DetachInstance(ContentAdapter* content);

}  // namespace tarvo
