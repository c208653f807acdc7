/*
 * Caches spectra per key as weak references under one mutex, so an entry lives only while someone
 * holds its spectra. store and liveEntries first erase expired entries, so dead keys do not pile
 * up in the map.
 */
#include "engine/dsp/convolution/SpectraCache.h"

namespace tarvo {

SpectraCache& SpectraCache::instance() {
    static SpectraCache cache;
    return cache;
}

void SpectraCache::prune() {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expired() ? entries_.erase(it) : std::next(it);
}

SpectraCache::Spectra SpectraCache::find(std::string const& key) {
    if (key.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto const it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.lock();
}

SpectraCache::Spectra SpectraCache::store(std::string const& key, Spectra spectra) {
    // An empty key or null spectra bypasses the cache, and the caller keeps exactly what it
    // passed.
    if (key.empty() || spectra == nullptr)
        return spectra;
    std::lock_guard<std::mutex> lock(mutex_);
    prune();
    auto& slot = entries_[key];
    // When live spectra are already stored, those are returned and the new ones are not kept, so
    // two racing producers end up sharing one copy.
    if (Spectra existing = slot.lock())
        return existing;
    slot = spectra;
    return spectra;
}

int SpectraCache::liveEntries() {
    std::lock_guard<std::mutex> lock(mutex_);
    prune();
    return int(entries_.size());
}

size_t SpectraCache::liveBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t bytes = 0;
    for (auto const& [key, weak] : entries_)
        if (Spectra spectra = weak.lock())
            bytes += spectra->bytes;
    return bytes;
}

}  // namespace tarvo
