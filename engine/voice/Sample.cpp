/*
 * Holds a sample's shared state: its reference list, the preload buffers that keep chosen frame
 * ranges resident, and a single atomic status word. The status word packs the load state, a
 * preload generation and the number of buffers of that generation still unfilled. updatePreload
 * works out the wanted ranges, builds a new buffer list, starts a new generation for it and
 * publishes the list atomically. The disk thread then counts fills against that generation until
 * the state becomes Loaded. Audio-thread lookups are bracketed by begin and end calls to the
 * stream server, which frees replaced lists only once no lookup can still see them.
 */
#include "engine/voice/Sample.h"

#include <algorithm>

#include "engine/content/StreamBuffer.h"
#include "engine/content/StreamServer.h"
#include "engine/voice/PreloadRanges.h"
#include "engine/voice/SamplePool.h"

namespace tarvo {

Sample::Sample(char const* sampleName, SamplePool* owner) : pool(owner) { name.set(sampleName ? sampleName : ""); }

Sample::~Sample() { releasePreloadBuffers(); }

void Sample::releasePreloadBuffers() {
    // The pool holds its structure lock here. Hand the preload buffers back;
    // the stream server frees them once no voice reads them, and waits for a
    // load of this sample in progress.
    StreamBuffer* list = preloadBuffers.exchange(nullptr, std::memory_order_acq_rel);
    StreamServer* server = pool ? pool->streamServer() : nullptr;
    if (server) {
        if (list)
            server->deletePreloadBuffers(list);
        server->forgetSample(this);
    } else {
        while (list) {
            StreamBuffer* next = list->next;
            delete list;
            list = next;
        }
    }
}

int Sample::refCount() const {
    int count = 0;
    for (SampleRef* r = refs; r; r = r->next)
        ++count;
    return count;
}

int Sample::bytesPerFrame() const {
    int const bits = format < 0 ? -format : format;
    // The sign only gives byte order, so it is dropped. Sizes under 8 bits count as 2 bytes:
    // format -24 with 2 channels gives 6.
    return channels * (bits >= 8 ? bits / 8 : 2);
}

bool Sample::loadSampleData(StreamBuffer* buffer) {
    // A sample without a source: nothing to load, the buffer stays empty.
    buffer->releaseData();
    buffer->state.store(StreamBuffer::Empty, std::memory_order_release);
    return false;
}

void Sample::setState(int value) noexcept {
    uint64_t word = status_.load(std::memory_order_relaxed);
    uint64_t wanted;
    do {
        // Only the top two state bits are replaced; the generation and the remaining count are
        // kept.
        wanted = (word & ~(uint64_t(3) << StateShift)) | (uint64_t(value & 3) << StateShift);
    } while (!status_.compare_exchange_weak(word, wanted, std::memory_order_acq_rel, std::memory_order_relaxed));
}

uint32_t Sample::beginPreloadGeneration(int count) noexcept {
    uint64_t word = status_.load(std::memory_order_relaxed);
    uint64_t wanted;
    uint32_t generation;
    do {
        // The generation wraps within 30 bits and skips 0.
        generation = uint32_t(((word >> GenerationShift) + 1) & GenerationMask);
        if (generation == 0)
            generation = 1;  // 0 marks buffers outside any generation
        wanted = (uint64_t(NotLoaded) << StateShift) | (uint64_t(generation) << GenerationShift) | uint64_t(uint32_t(count));
    } while (!status_.compare_exchange_weak(word, wanted, std::memory_order_acq_rel, std::memory_order_relaxed));
    return generation;
}

void Sample::preloadBufferFilled(uint32_t generation) noexcept {
    uint64_t word = status_.load(std::memory_order_acquire);
    for (;;) {
        // Fills from a stale generation, or counts that are already complete, are ignored, so a
        // late fill cannot change the state of a newer list.
        if (((word >> GenerationShift) & GenerationMask) != generation || (word & RemainingMask) == 0)
            return;  // a newer set replaced this one, or it is complete
        uint64_t const remaining = (word & RemainingMask) - 1;
        uint64_t state = word >> StateShift;
        // A state set to NotFound in the meantime is left as it is; only NotLoaded moves to
        // Loaded. A count of 3 reaches Loaded on the third fill.
        if (remaining == 0 && state == NotLoaded)
            state = Loaded;
        uint64_t const wanted = (state << StateShift) | (word & (GenerationMask << GenerationShift)) | remaining;
        if (status_.compare_exchange_weak(word, wanted, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

void Sample::updatePreload() {
    if (getState() == NotFound)
        return;
    // This starts out true and is cleared by zonePreloadRanges when any zone needs it cleared.
    wholeFromStart = true;
    PreloadRangeSet wanted;
    // When purging all, the wanted set stays empty, so a non-empty list is replaced with an empty
    // one.
    if (!pool->purgeAll())
        wanted = collectPreloadRanges(*this, pool->getPreloadSeconds(), pool->getMergeSeconds());

    PreloadRangeSet current;
    for (StreamBuffer* b = preloadList(); b; b = b->next)
        current.push_back({b->startFrame, b->endFrame});
    // The wanted set is sorted by start, so the sorted current ranges compare equal exactly when
    // nothing changed, and the generation is left alone.
    std::sort(current.begin(), current.end());
    if (current == wanted)
        return;

    StreamBuffer* head = nullptr;
    StreamBuffer** tail = &head;
    for (PreloadRange const& range : wanted) {
        *tail = new StreamBuffer(this, int(range.start), int(range.end));
        tail = &(*tail)->next;
    }
    // Buffers are stamped before the fill request and before publishing, so every fill is counted
    // against this generation.
    uint32_t const generation = beginPreloadGeneration(int(wanted.size()));
    for (StreamBuffer* b = head; b; b = b->next)
        b->generation = generation;
    StreamServer* server = pool->streamServer();
    if (server && head)
        server->fillPreloadBuffers(head);
    // Readers switch to the new list here. The old one goes to the server, which frees it once no
    // lookup is using it; without a server nothing reads concurrently, so it is deleted at once.
    StreamBuffer* old = preloadBuffers.exchange(head, std::memory_order_acq_rel);
    if (server) {
        if (old)
            server->deletePreloadBuffers(old);
    } else {
        while (old) {
            StreamBuffer* next = old->next;
            delete old;
            old = next;
        }
    }
}

StreamBuffer* Sample::acquirePreloadBuffer(int frame, Lookup* why) const noexcept {
    StreamServer* server = pool ? pool->streamServer() : nullptr;
    if (server)
        server->beginPreloadLookup();
    Lookup result = Lookup::NoBuffer;
    StreamBuffer* found = nullptr;
    for (StreamBuffer* b = preloadBuffers.load(std::memory_order_acquire); b; b = b->next) {
        // Ranges come from a merged set, so only one buffer can contain the frame. If that buffer
        // cannot start playing, the result is NotFilled without looking further.
        if (!b->contains(frame))
            continue;
        if (b->tryStartPlaying()) {
            found = b;
            result = Lookup::Found;
        } else {
            result = Lookup::NotFilled;
        }
        break;
    }
    if (server)
        server->endPreloadLookup();
    if (why)
        *why = result;
    return found;
}

StreamBuffer* Sample::acquireFirstPreloadBuffer() const noexcept {
    StreamServer* server = pool ? pool->streamServer() : nullptr;
    if (server)
        server->beginPreloadLookup();
    StreamBuffer* first = preloadBuffers.load(std::memory_order_acquire);
    if (first && !first->tryStartPlaying())
        first = nullptr;
    if (server)
        server->endPreloadLookup();
    return first;
}

bool Sample::allPreloadBuffersReady() const noexcept {
    for (StreamBuffer* b = preloadList(); b; b = b->next)
        if (!b->isReady())
            return false;
    return true;
}

SampleRef::~SampleRef() { release(); }

void SampleRef::release() {
    // Does nothing when the reference is not attached or the sample has no pool.
    if (sample && sample->pool)
        sample->pool->release(this);
}

}  // namespace tarvo
