/*
 * Keeps a process-wide map from content key to weak references of transformed spectra, guarded by
 * one mutex. find locks a live entry. store keeps the first live spectra for a key and first
 * erases expired entries. The two counters report what is still alive.
 */
#include "engine/dsp/convolution/SharedImpulses.h"

namespace tarvo {

SharedImpulses& SharedImpulses::instance() {
    static SharedImpulses cache;
    return cache;
}

void SharedImpulses::prune() {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expired() ? entries_.erase(it) : std::next(it);
}

SharedImpulses::Handle SharedImpulses::find(std::string const& key) {
    if (key.empty())
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto const it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.lock();
}

SharedImpulses::Handle SharedImpulses::store(std::string const& key, Handle spectra) {
    if (key.empty() || spectra == nullptr)
        return spectra;
    std::lock_guard<std::mutex> lock(mutex_);
    prune();
    auto& slot = entries_[key];
    // A live entry wins. The caller gets it back, and the spectra it passed are freed once nothing
    // else holds them.
    if (Handle existing = slot.lock())
        return existing;
    slot = spectra;
    return spectra;
}

int SharedImpulses::liveEntries() {
    std::lock_guard<std::mutex> lock(mutex_);
    prune();
    return int(entries_.size());
}

size_t SharedImpulses::liveBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t bytes = 0;
    // Expired entries are skipped here but not erased.
    for (auto const& [key, weak] : entries_)
        if (Handle spectra = weak.lock())
            bytes += spectra->bytes;
    return bytes;
}

}  // namespace tarvo
