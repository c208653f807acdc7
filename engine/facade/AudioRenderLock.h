#pragma once
// The render lock: the one lock between the message thread and the audio
// thread. Structural changes of the module tree (list edits, parameters whose
// change re-initialises audio, swapping the instrument) hold it; rendering
// only ever tries it and renders silence for that call when it is busy.
//
// Threads:
// - audioRenderLock_lock / audioRenderLock_unlock: the message thread. The
//   lock blocks until the audio thread has left its current render call.
// - tryLock / unlock: the audio thread. tryLock never waits.

#include <mutex>

namespace tarvo {

class AudioRenderLock {
public:
    virtual ~AudioRenderLock() = default;
    // Blocks until held; false when the lock cannot be taken at all.
    virtual bool audioRenderLock_lock() = 0;
    virtual void audioRenderLock_unlock() = 0;
};

class RenderLock final : public AudioRenderLock {
public:
    bool audioRenderLock_lock() override {
        mutex_.lock();
        return true;
    }
    void audioRenderLock_unlock() override { mutex_.unlock(); }

    // Audio thread: takes the lock only when it is free at once.
    bool tryLock() noexcept { return mutex_.try_lock(); }
    void unlock() noexcept { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds the render lock for a scope on the message thread.
class ScopedRenderLock {
public:
    explicit ScopedRenderLock(AudioRenderLock& lock) : lock_(lock), held_(lock.audioRenderLock_lock()) {}
    ~ScopedRenderLock() {
        if (held_)
            lock_.audioRenderLock_unlock();
    }
    ScopedRenderLock(ScopedRenderLock const&) = delete;
    ScopedRenderLock& operator=(ScopedRenderLock const&) = delete;

private:
    AudioRenderLock& lock_;
    bool held_;
};

// Audio thread: tries the render lock for a scope.
class TryRenderLock {
public:
    explicit TryRenderLock(RenderLock& lock) noexcept : lock_(lock), held_(lock.tryLock()) {}
    ~TryRenderLock() {
        if (held_)
            lock_.unlock();
    }
    TryRenderLock(TryRenderLock const&) = delete;
    TryRenderLock& operator=(TryRenderLock const&) = delete;
    bool held() const noexcept { return held_; }

private:
    RenderLock& lock_;
    bool held_;
};

}  // namespace tarvo
