#pragma once
// The parameter indices changed since the editor last asked.
//
// Thread contract: mark() may be called from any thread, including the audio
// thread (a learned controller, host automation inside the audio callback):
// it only sets an atomic flag, never allocates and never locks. take() runs on
// the message thread; its mutex only keeps two takers apart. resize() belongs
// to set-up, before any other thread can mark.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace tesk {

class ChangeSet {
public:
    // Makes room for indices 0..count-1, keeping marks already made.
    void resize(int count);
    int size() const { return count; }

    // Records a change; indices outside the registry are ignored.
    void mark(int index) noexcept;

    // Every index marked since the last call, in ascending order; clears them.
    std::set<int> take();

private:
    std::unique_ptr<std::atomic<bool>[]> flags;
    int count = 0;
    std::mutex takeLock;
};

}  // namespace tesk
