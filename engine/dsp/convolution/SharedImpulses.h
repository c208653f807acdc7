#pragma once
// Transformed impulses shared by every engine of the process: a second
// instrument over the same content playing the same impulse at the same rate,
// decay and block size takes the spectra the first one made instead of
// decoding and transforming its own copy.
//
// The cache holds weak references only: spectra live as long as some
// convolution plays them, and the last one gone frees them. Keys name
// everything the spectra depend on; a source that cannot name its content
// (an empty key) shares nothing. Shared spectra are never written.
//
// Threads: any thread but the audio thread; one mutex around the map. Two
// threads that miss the same key at once may both transform; the first to
// store wins and the other takes its spectra.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/dsp/convolution/Convolution.h"

namespace tarvo {

class SharedImpulses {
public:
    using Handle = std::shared_ptr<Convolution::Spectra const>;

    static SharedImpulses& instance();

    // The live spectra stored under `key`, or null.
    Handle find(std::string const& key);
    // Stores `spectra` under `key` unless live spectra are there already;
    // returns the ones that stay stored (use those).
    Handle store(std::string const& key, Handle spectra);

    // Keys whose spectra are alive, and their bytes (tests, diagnostics).
    int liveEntries();
    size_t liveBytes();

private:
    SharedImpulses() = default;
    void prune();  // under mutex_

    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<Convolution::Spectra const>> entries_;
};

}  // namespace tarvo
