/*
 * Keeps one process-wide map from a sharing key to an Entry, plus a map from each attached adapter
 * to its key. attach builds the key from the content set UUID and the file identity, or a
 * per-adapter "private:" key when either is empty, then joins or creates the entry and counts the
 * instance. detach uncounts it and drops the entry at zero. load finds the entry, looks in the
 * sample's slot for a live range with the same byte offset and size, and either borrows that block
 * or loads through the sample and records the result as a weak reference.
 */
#include "engine/content/SharedPreload.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

#include "engine/content/ContentInterfaces.h"
#include "engine/content/StreamBuffer.h"
#include "engine/voice/Sample.h"

namespace tarvo {

SharedPreload& SharedPreload::instance() {
    static SharedPreload cache;
    return cache;
}

std::string SharedPreload::identityOfFile(std::string const& path) {
    // An empty path or a failed stat gives an empty identity, which makes attach fall back to a
    // private key.
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return {};
    char text[96];
    // Device and inode name the file, and the size is part of the identity, so a file with a
    // different size does not match.
    std::snprintf(text, sizeof text, "%llu:%llu:%lld", (unsigned long long)info.st_dev,
                  (unsigned long long)info.st_ino, (long long)info.st_size);
    return text;
}

void SharedPreload::attach(ContentAdapter* content, std::string const& fileIdentity) {
    if (!content)
        return;
    std::string const uuid = content->getContentSetUUID();
    // A negative sample count gives zero slots, so every load of that entry goes straight to the
    // sample. A count above MaxSlots is capped.
    int const samples = std::clamp(content->getNumSamples(), 0, MaxSlots);
    std::string key;
    if (uuid.empty() || fileIdentity.empty()) {
        // Nothing proves that another instance reads the same bytes.
        char own[48];
        // The adapter's address keeps this key distinct from every other adapter attached at the
        // same time, so the entry has a single instance.
        std::snprintf(own, sizeof own, "private:%p", (void*)content);
        key = own;
    } else {
        key = uuid + "|" + fileIdentity;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated attach of one adapter is ignored, so one detach always balances it.
    if (keys_.count(content))
        return;  // attached already
    // operator[] inserts an empty pointer for a new key. Only the first instance sizes the slots,
    // and later instances with more samples do not grow them.
    std::shared_ptr<Entry>& entry = entries_[key];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->slots.resize(size_t(samples));
    }
    ++entry->instances;
    keys_[content] = key;
}

void SharedPreload::detach(ContentAdapter* content) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = keys_.find(content);
    if (found == keys_.end())
        return;
    auto entry = entries_.find(found->second);
    // The entry leaves the map when its last instance goes. A load still holding the shared_ptr
    // from entryFor keeps the Entry alive until it returns.
    if (entry != entries_.end() && --entry->second->instances <= 0)
        entries_.erase(entry);
    keys_.erase(found);
}

std::shared_ptr<SharedPreload::Entry> SharedPreload::entryFor(ContentAdapter* content) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = keys_.find(content);
    if (found == keys_.end())
        return {};
    auto entry = entries_.find(found->second);
    return entry == entries_.end() ? nullptr : entry->second;
}

bool SharedPreload::load(StreamBuffer* buffer, ContentAdapter* content) {
    Sample* sample = buffer ? buffer->sample : nullptr;
    if (!sample)
        return false;
    std::shared_ptr<Entry> entry = entryFor(content);
    int const slot = sample->containerIndex();
    // No entry, or a sample index outside the slots, means a private load that is never cached.
    if (!entry || slot < 0 || size_t(slot) >= entry->slots.size())
        return sample->loadSampleData(buffer);

    uint64_t const bpf = uint64_t(sample->bytesPerFrame());
    // Offset and size are in bytes. For example, bpf 4 with frames 100..300 gives offset 400 and
    // size 800. A negative start counts as 0 and an inverted range as size 0.
    uint64_t const offset = uint64_t(std::max(buffer->startFrame, 0)) * bpf;
    uint64_t const size = uint64_t(std::max(buffer->endFrame - buffer->startFrame, 0)) * bpf;

    // The entry mutex stays held through the load below. A second instance asking for the same
    // range waits here and then finds it cached.
    std::lock_guard<std::mutex> lock(entry->mutex);
    std::vector<CachedRange>& ranges = entry->slots[size_t(slot)];
    for (CachedRange const& r : ranges) {
        // Only an exact offset and size match is reused. Overlapping ranges are not.
        if (r.offset != offset || r.size != size)
            continue;
        // lock() fails once every buffer using the block has let go. The stale record is then
        // pruned below.
        if (std::shared_ptr<uint8_t[]> data = r.data.lock()) {
            buffer->useSharedData(std::move(data), int(size), r.compressed);
            buffer->state.store(StreamBuffer::Ready, std::memory_order_release);
            return true;
        }
    }
    // Ranges whose last user went away.
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [](CachedRange const& r) { return r.data.expired(); }),
                 ranges.end());
    // loadSampleData sets the buffer's state itself, to Ready or Empty.
    if (!sample->loadSampleData(buffer))
        return false;
    // Empty ranges have no data to cache.
    if (buffer->dataSize > 0) {
        // The buffer keeps the strong reference and the cache only a weak one.
        std::shared_ptr<uint8_t[]> data = buffer->shareOwnData();
        if (data) {
            try {
                // The compressed flag is recorded so that a borrowing buffer reads decoded floats
                // as floats.
                ranges.push_back({offset, size, buffer->compressed, data});
            } catch (std::bad_alloc const&) {
                // Not cached; the buffer keeps its data all the same.
            }
        }
    }
    return true;
}

int SharedPreload::instancesSharing(ContentAdapter* content) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = keys_.find(content);
    if (found == keys_.end())
        return 0;
    auto entry = entries_.find(found->second);
    return entry == entries_.end() ? 0 : entry->second->instances;
}

int SharedPreload::liveRanges(ContentAdapter* content) {
    std::shared_ptr<Entry> entry = entryFor(content);
    if (!entry)
        return 0;
    std::lock_guard<std::mutex> lock(entry->mutex);
    int count = 0;
    // Counts ranges whose block is still in use, across every slot of the entry.
    for (auto const& ranges : entry->slots)
        for (CachedRange const& r : ranges)
            count += r.data.expired() ? 0 : 1;
    return count;
}

int SharedPreload::entryCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(entries_.size());
}

// Both registration calls forward to the single process-wide instance.
void PreloadSharing_AttachInstance(ContentAdapter* content, std::string const& fileIdentity) {
    SharedPreload::instance().attach(content, fileIdentity);
}

void PreloadSharing_DetachInstance(ContentAdapter* content) { SharedPreload::instance().detach(content); }

}  // namespace tarvo
