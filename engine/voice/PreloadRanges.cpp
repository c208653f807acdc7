#include "engine/voice/PreloadRanges.h"

#include <algorithm>

#include "engine/voice/Group.h"
#include "engine/voice/Sample.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr int64_t Align = SamplePool::PreloadAlignFrames;

int64_t alignDown(int64_t frame) { return frame >= 0 ? frame / Align * Align : -((-frame + Align - 1) / Align) * Align; }
// The smallest multiple of the alignment strictly above `frame`.
int64_t alignAbove(int64_t frame) { return alignDown(frame) + Align; }

bool nearEnough(PreloadRange const& a, PreloadRange const& b, int64_t merge) {
    int64_t const gap = std::max(a.start, b.start) - std::min(a.end, b.end);
    return gap <= merge;
}

void addAligned(PreloadRangeSet& set, int64_t start, int64_t end, int64_t limit, int64_t merge) {
    start = std::max<int64_t>(0, alignDown(start));
    end = std::min(alignAbove(end), limit);
    if (start < end)
        addPreloadRange(set, {start, end}, merge);
}

}  // namespace

void addPreloadRange(PreloadRangeSet& set, PreloadRange range, int64_t merge) {
    for (PreloadRange const& r : set)
        if (r.start <= range.start && range.end <= r.end)
            return;
    // Absorb every range the new one touches, then keep the set sorted. One
    // pass suffices: the set was merged before, so widening cannot reach a
    // range the new one did not already touch except through these.
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < set.size(); ++i) {
            if (nearEnough(set[i], range, merge)) {
                range.start = std::min(range.start, set[i].start);
                range.end = std::max(range.end, set[i].end);
                set.erase(set.begin() + ptrdiff_t(i));
                changed = true;
                break;
            }
        }
    }
    set.insert(std::upper_bound(set.begin(), set.end(), range), range);
}

void zonePreloadRanges(PreloadZoneView const& z, int64_t sampleFrames, int64_t preload, int64_t merge,
                       PreloadRangeSet& set, bool& wholeFromStart) {
    if (z.start != 0 || z.startModRange != 0 || z.reverse || z.loop)
        wholeFromStart = false;
    if (!z.reverse) {
        int64_t const limit = z.loop ? z.loopEnd : z.end;
        addAligned(set, z.start - z.startModRange, z.start + z.startModRange + preload, limit, merge);
        if (z.loop)
            addAligned(set, z.loopStart, z.loopStart + merge, limit, merge);
        if (z.loop && z.loopFollowsStart)  // the loop may start anywhere up to its own start
            addAligned(set, 0, std::min(z.loopStart, z.startModRange) + merge, limit, merge);
    } else {
        int64_t const from = std::max(z.loop ? z.loopStart : z.start, z.end - preload - z.startModRange);
        addAligned(set, from, z.end + z.startModRange, sampleFrames, merge);
        if (z.loop)
            addAligned(set, z.loopEnd - merge, z.loopEnd, sampleFrames, merge);
        if (z.loop && z.loopFollowsStart) {
            int64_t const length = z.loopEnd - z.loopStart;
            addAligned(set, length - merge, std::min(z.loopStart, z.startModRange) + length, sampleFrames, merge);
        }
    }
}

PreloadRangeSet collectPreloadRanges(Sample& sample, double preloadSeconds, double mergeSeconds) {
    int64_t const preload = int64_t(preloadSeconds * double(sample.sampleRate));
    int64_t const merge = std::max<int64_t>(0, int64_t(mergeSeconds * double(sample.sampleRate)));
    PreloadRangeSet set;
    for (SampleRef* ref = sample.refs; ref; ref = ref->next) {
        Zone const* zone = ref->owner;
        if (!zone) {
            if (sample.frames > 0)
                addPreloadRange(set, {0, sample.frames}, merge);
            continue;
        }
        // A mapping switched off takes its zones out of play; a group's own
        // switch does not (its zones may be switched back on at any time).
        Module const* parent = zone->getParent();
        if (parent && parent->isType("Mapping") && static_cast<Mapping const*>(parent)->active == 0)
            continue;
        // A group a script purged keeps nothing in memory until it is unpurged.
        if (parent && parent->isType("Group") && static_cast<Group const*>(parent)->purged)
            continue;
        PreloadZoneView view;
        view.start = zone->start;
        view.startModRange = zone->startModRange;
        // An "End" of 0 means the zone was described before the sample's
        // length was known: it plays to the sample's end.
        view.end = zone->end > 0 ? zone->end : sample.frames;
        view.reverse = zone->reverse != 0;
        view.loop = zone->loop != 0;
        view.loopStart = zone->loopStart;
        view.loopEnd = zone->loopEnd;
        view.loopFollowsStart = parent && parent->isType("Group") && static_cast<Group const*>(parent)->loopFollowsStart != 0;
        zonePreloadRanges(view, sample.frames, preload, merge, set, sample.wholeFromStart);
    }
    return set;
}

}  // namespace tarvo
