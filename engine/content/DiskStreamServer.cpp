/*
 * Serves sample audio to voices, on a background thread or, when offline, on the caller's thread
 * through waiting. Stream requests enter the requests_ queue through stream(). Preload and unload
 * chains are handed over under handOverMutex_ and moved by takeHandedOver into lists that only the
 * loader touches. Each runOnce pass holds loaderMutex_, serves requests first, then retires
 * unloaded buffers and fills preloads, yielding to new requests. A buffer is deleted only after no
 * lookup is running and it is neither busy nor playing.
 */
#include "engine/content/DiskStreamServer.h"

#include <chrono>
#include <cstdio>

#include "engine/content/SharedPreload.h"
#include "engine/content/StreamBuffer.h"
#include "engine/model/TextSink.h"
#include "engine/voice/Sample.h"

namespace tarvo {

DiskStreamServer::DiskStreamServer(ContentAdapter* content, int requestCapacity, bool startThread)
    : content_(content), requests_(size_t(requestCapacity > 0 ? requestCapacity : 1)) {
    // Without the thread, the owner drives the work through waiting or runOnce.
    if (startThread) {
        running_.store(true, std::memory_order_release);
        thread_ = std::thread([this] { run(); });
    }
}

DiskStreamServer::~DiskStreamServer() {
    // Joined before freeAll so no pass is running while buffers are deleted.
    stopThread();
    freeAll();
    char line[64];
    std::snprintf(line, sizeof line, "%lld KB audio data", (long long)preloadedKB());
    debugText(line);
}

void DiskStreamServer::stopThread() {
    stopping_.store(true, std::memory_order_release);
    running_.store(false, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
}

void DiskStreamServer::fillPreloadBuffers(StreamBuffer* chain) {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    for (StreamBuffer* b = chain; b; b = b->next) {
        b->state.store(StreamBuffer::Requested, std::memory_order_release);
        preloadIn_.push_back(b);
        preloadsQueued_.fetch_add(1, std::memory_order_relaxed);
    }
    // Only the first chain of a loading period fires the start event; runOnce clears the flag once
    // both preload lists are empty.
    if (!loading_.exchange(true, std::memory_order_acq_rel))
        fireSampleLoadingStart();
}

void DiskStreamServer::deletePreloadBuffers(StreamBuffer* chain) {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    for (StreamBuffer* b = chain; b; b = b->next) {
        // Marked retired so that a preload not yet filled is skipped; deletion happens later in
        // unloadStep.
        b->retired.store(true, std::memory_order_release);
        unloadIn_.push_back(b);
    }
}

bool DiskStreamServer::stream(StreamBuffer* buffer) noexcept {
    if (!buffer)
        return false;
    int previous = buffer->state.load(std::memory_order_acquire);
    // Claims the buffer by moving it to Requested, and refuses one already Requested so it is
    // never queued twice; a failed exchange reloads `previous` and the check runs again.
    do {
        if (previous == StreamBuffer::Requested)
            return false;
    } while (!buffer->state.compare_exchange_weak(previous, StreamBuffer::Requested, std::memory_order_acq_rel,
                                                  std::memory_order_acquire));
    if (!requests_.push(buffer)) {
        // Its old contents no longer match the range it now names.
        buffer->state.store(StreamBuffer::Empty, std::memory_order_release);
        return false;
    }
    return true;
}

double DiskStreamServer::getLoadedSamplesRatio() const {
    int64_t const queued = preloadsQueued_.load(std::memory_order_relaxed);
    int64_t const done = preloadsDone_.load(std::memory_order_relaxed);
    // With nothing queued, progress reads as complete.
    return queued <= 0 ? 1.0 : double(done) / double(queued);
}

void DiskStreamServer::forgetSample(Sample* sample) {
    // Waits for a load in progress, then makes sure no queued request of
    // this sample is served: they become empty buffers.
    std::lock_guard<std::mutex> lock(loaderMutex_);
    // Bounded by the capacity, so buffers the producer pushes meanwhile cannot keep the loop
    // going.
    size_t const n = requests_.capacity();
    for (size_t i = 0; i < n; ++i) {
        StreamBuffer* b = nullptr;
        if (!requests_.pop(b))
            break;
        // Cannot push back (we are not the producer): serve the others now.
        if (b->sample == sample)
            b->state.store(StreamBuffer::Empty, std::memory_order_release);
        else if (b->state.load(std::memory_order_acquire) == StreamBuffer::Requested)
            b->sample->loadSampleData(b);
    }
}

bool DiskStreamServer::waiting() {
    // With a thread running, this only makes it poll every 1 ms for its next 100 idle sleeps, and
    // reports whether requests remain.
    if (!isOffline()) {
        fastPoll_.store(100, std::memory_order_relaxed);
        return !requests_.empty();
    }
    // Offline, every step runs here synchronously, and preloads run to the end.
    std::lock_guard<std::mutex> lock(loaderMutex_);
    serveRequests();
    takeHandedOver();
    preloadStep(true);
    return false;
}

void DiskStreamServer::run() {
    while (running_.load(std::memory_order_acquire)) {
        // Sleeps only when idle or offline: 1 ms while the fast-poll count lasts, 10 ms after.
        if (requests_.empty() || isOffline()) {
            int const fast = fastPoll_.load(std::memory_order_relaxed);
            if (fast > 0)
                fastPoll_.store(fast - 1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(fast > 0 ? 1 : 10));
        }
        runOnce();
    }
}

bool DiskStreamServer::runOnce() {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    bool did = false;
    if (!isOffline())
        did = serveRequests();
    takeHandedOver();
    // Unloading waits while requests are queued so they go first.
    if (requests_.empty())
        unloadStep();
    did = preloadStep(false) || did;
    {
        std::lock_guard<std::mutex> handOver(handOverMutex_);
        // Once both preload lists are empty, the loading period ends and the progress counters
        // restart for the next one.
        if (preloadIn_.empty() && preloadPending_.empty() && loading_.load(std::memory_order_acquire)) {
            loading_.store(false, std::memory_order_release);
            preloadsQueued_.store(0, std::memory_order_relaxed);
            preloadsDone_.store(0, std::memory_order_relaxed);
        }
    }
    return did;
}

bool DiskStreamServer::serveRequests() {
    bool did = false;
    StreamBuffer* b = nullptr;
    while (requests_.pop(b)) {
        // Skips buffers reset to Empty after they were queued, as forgetSample does.
        if (b->state.load(std::memory_order_acquire) != StreamBuffer::Requested || !b->sample)
            continue;
        // Once the load marks it ready the voice owns the range fields
        // again and may already be pointing them elsewhere.
        int const start = b->startFrame;
        int64_t const kb = bytesToKB(int64_t(b->endFrame - start) * b->sample->bytesPerFrame());
        bool const ok = b->sample->loadSampleData(b);
        if (ok)
            streamedKB_.fetch_add(kb, std::memory_order_relaxed);
        char line[96];
        std::snprintf(line, sizeof line, "%s %p @ %d", ok ? "streamed" : "failed to stream", (void*)b, start);
        debugText(line);
        did = true;
    }
    return did;
}

void DiskStreamServer::takeHandedOver() {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    preloadPending_.insert(preloadPending_.end(), preloadIn_.begin(), preloadIn_.end());
    preloadIn_.clear();
    unloadUnconfirmed_.insert(unloadUnconfirmed_.end(), unloadIn_.begin(), unloadIn_.end());
    unloadIn_.clear();
}

void DiskStreamServer::unloadStep() {
    // Buffers arrive here after they were taken out of their sample's list.
    // Once no lookup is in progress, no reader can find them any more; from
    // then on only their use counts matter.
    if (!unloadUnconfirmed_.empty() && !lookupInProgress()) {
        // Moves them only if no lookup runs right now; buffers handed over later wait for a later
        // pass.
        unloadPending_.insert(unloadPending_.end(), unloadUnconfirmed_.begin(), unloadUnconfirmed_.end());
        unloadUnconfirmed_.clear();
    }
    size_t kept = 0;
    for (StreamBuffer* b : unloadPending_) {
        // Buffers still loading or playing are compacted to the front of the list and reported
        // once.
        bool const requested = b->isBusy();
        bool const playing = b->isPlaying();
        char line[128];
        if (requested || playing) {
            if (!b->reported) {
                std::snprintf(line, sizeof line, "waiting to unbuffer %p %d-%d:%s%s", (void*)b, b->startFrame,
                              b->endFrame, requested ? " Loading" : "", playing ? " Playing" : "");
                debugText(line);
                b->reported = true;
            }
            unloadPending_[kept++] = b;
            continue;
        }
        std::snprintf(line, sizeof line, "unbuffer %p %d-%d", (void*)b, b->startFrame, b->endFrame);
        debugText(line);
        // A buffer that never received data was never added to the preloaded total.
        if (b->data && b->dataSize > 0)
            addPreloadedKB(-bytesToKB(b->dataSize));
        b->state.store(StreamBuffer::Empty, std::memory_order_release);
        delete b;
    }
    unloadPending_.resize(kept);
}

bool DiskStreamServer::preloadStep(bool untilDone) {
    bool did = false;
    while (!preloadPending_.empty()) {
        // Voices waiting for stream data come first.
        bool const interrupted = (!requests_.empty() && !isOffline()) || stopping_.load(std::memory_order_acquire);
        // Between requests the step yields to them or to a stop; with untilDone it drains the list
        // regardless.
        if (!untilDone && interrupted)
            break;
        StreamBuffer* b = preloadPending_.front();
        preloadPending_.pop_front();
        if (b->retired.load(std::memory_order_acquire)) {
            // Replaced before it was filled: nobody will ask for it.
            b->state.store(StreamBuffer::Empty, std::memory_order_release);
            continue;
        }
        did = loadPreload(b) || did;
    }
    return did;
}

bool DiskStreamServer::loadPreload(StreamBuffer* b) {
    char line[160];
    std::snprintf(line, sizeof line, "prebuffer %p %s %d-%d", (void*)b, b->sample ? b->sample->getName() : "(empty)",
                  b->startFrame, b->endFrame);
    debugText(line);
    // A buffer without a sample counts as done but failed, so progress can still reach the queued
    // total.
    bool const ok = b->sample && SharedPreload::instance().load(b, content_);
    preloadsDone_.fetch_add(1, std::memory_order_relaxed);
    if (ok) {
        addPreloadedKB(bytesToKB(b->dataSize));
        b->sample->preloadBufferFilled(b->generation);
    }
    fireSampleLoadingProgressed(double(preloadsDone_.load(std::memory_order_relaxed)),
                                double(preloadsQueued_.load(std::memory_order_relaxed)));
    // True even after a failed load, since a buffer was consumed.
    return true;
}

size_t DiskStreamServer::buffersAwaitingUnload() {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    // Locks in the same order as runOnce, loader then hand-over, so the two cannot deadlock.
    std::lock_guard<std::mutex> handOver(handOverMutex_);
    return unloadIn_.size() + unloadUnconfirmed_.size() + unloadPending_.size();
}

void DiskStreamServer::freeAll() {
    // Audio has stopped and the pool handed every buffer back: nothing reads
    // them any more, whatever their counts say.
    std::lock_guard<std::mutex> lock(loaderMutex_);
    takeHandedOver();
    // Pending preloads are only marked Empty, not deleted.
    for (StreamBuffer* b : preloadPending_)
        b->state.store(StreamBuffer::Empty, std::memory_order_release);
    preloadPending_.clear();
    for (auto* list : {&unloadUnconfirmed_, &unloadPending_}) {
        for (StreamBuffer* b : *list) {
            if (b->data && b->dataSize > 0)
                addPreloadedKB(-bytesToKB(b->dataSize));
            delete b;
        }
        list->clear();
    }
    loading_.store(false, std::memory_order_release);
}

}  // namespace tarvo
