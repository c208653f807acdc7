/*
 * Holds the listener list as one function-local static with its own mutex, shared by every server.
 * The fire calls hold that mutex while calling listeners, so a listener must not add or remove
 * listeners from inside a callback. Also implements range requests and the preloaded-size figures.
 */
#include "engine/content/StreamServer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/content/StreamBuffer.h"

namespace tarvo {
namespace {

struct ListenerList {
    std::mutex mutex;
    std::vector<ISampleLoadingListener*> listeners;
};

ListenerList& listenerList() {
    static ListenerList list;
    return list;
}

}  // namespace

void StreamServer::addSampleLoadingListener(ISampleLoadingListener* listener) {
    if (!listener)
        return;
    ListenerList& list = listenerList();
    std::lock_guard<std::mutex> lock(list.mutex);
    // A listener added twice is stored once, so each event reaches it once.
    if (std::find(list.listeners.begin(), list.listeners.end(), listener) == list.listeners.end())
        list.listeners.push_back(listener);
}

void StreamServer::removeSampleLoadingListener(ISampleLoadingListener* listener) {
    ListenerList& list = listenerList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.listeners.erase(std::remove(list.listeners.begin(), list.listeners.end(), listener), list.listeners.end());
}

void StreamServer::fireSampleLoadingProgressed(double done, double total) {
    ListenerList& list = listenerList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (ISampleLoadingListener* l : list.listeners)
        l->sampleLoadingProgressed(done, total);
}

void StreamServer::fireSampleLoadingStart() {
    ListenerList& list = listenerList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (ISampleLoadingListener* l : list.listeners)
        l->sampleLoadingStart();
}

bool StreamServer::requestRange(StreamBuffer* buffer, Sample* owner, int start, int end) noexcept {
    // A busy buffer is refused before its range fields are touched, since the loader may still be
    // reading them.
    if (!buffer || buffer->isBusy())
        return false;
    buffer->sample = owner;
    buffer->startFrame = start;
    buffer->endFrame = end;
    return stream(buffer);
}

void StreamServer::addPreloadedKB(int64_t kb) {
    int64_t const total = preloadedKB_.fetch_add(kb, std::memory_order_relaxed) + kb;
    // The whole-MB figure never drops below 1. For example, 3000 KB gives 3000 >> 10 = 2, and 1024
    // KB or less gives 1.
    preloadedMB_.store(total <= 1024 ? 1 : int(total >> 10), std::memory_order_relaxed);
}

}  // namespace tarvo
