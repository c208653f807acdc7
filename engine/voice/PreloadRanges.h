#pragma once
// Which frame ranges of a sample must stay resident so that every zone can
// start playing at once: each zone's start window (widened by its start
// modulation and the preload length), a window at its loop point, or the
// whole sample for users without a zone. Ranges are aligned to 256 frames and
// merged when they overlap or lie within the merge distance of each other.
//
// Threads: pure computation; the caller holds the pool's structure lock while
// it reads the sample's references and their zones.

#include <cstdint>
#include <vector>

namespace tarvo {

class Sample;

struct PreloadRange {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(PreloadRange const&) const = default;
    auto operator<=>(PreloadRange const&) const = default;
};

// Sorted by start, pairwise further apart than the merge distance.
using PreloadRangeSet = std::vector<PreloadRange>;

// The zone values the calculation reads, so tests can state them directly.
struct PreloadZoneView {
    int64_t start = 0;
    int64_t startModRange = 0;
    int64_t end = 0;
    bool reverse = false;
    bool loop = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    bool loopFollowsStart = false;  // the group moves the loop with the start offset
};

// Adds a range, widening an existing one it overlaps or comes within
// `mergeFrames` of; the set stays sorted and merged.
void addPreloadRange(PreloadRangeSet& set, PreloadRange range, int64_t mergeFrames);

// The ranges one zone needs. Clears `wholeFromStart` when the zone plays from
// an offset, with start modulation, in reverse or looped.
void zonePreloadRanges(PreloadZoneView const& zone, int64_t sampleFrames, int64_t preloadFrames,
                       int64_t mergeFrames, PreloadRangeSet& set, bool& wholeFromStart);

// The ranges for all references of `sample` (clears its whole-from-start
// flag as above).
PreloadRangeSet collectPreloadRanges(Sample& sample, double preloadSeconds, double mergeSeconds);

}  // namespace tarvo
