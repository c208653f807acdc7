#pragma once
// Runs a piece of work on the message thread at a steady interval, safely for
// plug-in formats whose host constructs and destroys the processor on another
// thread than the one running the message loop (LV2 on Linux): the work only
// runs between start() and stop(), and once stop() returns it never runs
// again, even if a tick was already on its way.
//
// Threads: start/stop from the thread that owns the processor; the work runs
// on the message thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tesk {

class MessageThreadTicker {
public:
    MessageThreadTicker(int intervalMs, std::function<void()> work);
    ~MessageThreadTicker();
    MessageThreadTicker(const MessageThreadTicker&) = delete;
    MessageThreadTicker& operator=(const MessageThreadTicker&) = delete;

    // Begins ticking (nothing happens without a message manager: a
    // command-line tool building a bundle has no loop to deliver to).
    void start();
    // Ends ticking; waits for a tick in progress to finish.
    void stop();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

private:
    // Shared with the posted ticks, so a tick that arrives late finds it alive.
    struct State {
        std::mutex mutex;
        bool alive = false;
        std::function<void()> work;
        std::atomic<bool> posted{false};
    };

    void run();

    int intervalMs;
    std::shared_ptr<State> state;
    std::atomic<bool> running{false};
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::thread poster;
};

}  // namespace tesk
