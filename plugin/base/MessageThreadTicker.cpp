/*
 * A background thread wakes every intervalMs and posts one call to the message thread. The posted
 * lambda holds its own shared_ptr to State, so it can arrive after the ticker is gone, and it runs
 * the work only while State::alive is true under State's mutex. stop() clears running, wakes and
 * joins the poster, then takes that same mutex to clear alive. It therefore waits out a tick in
 * progress, and any tick delivered later skips the work.
 */
#include "plugin/base/MessageThreadTicker.h"

#include <juce_events/juce_events.h>

namespace tesk {

MessageThreadTicker::MessageThreadTicker(int interval, std::function<void()> work)
    : intervalMs(interval), state(std::make_shared<State>())
{
    state->work = std::move(work);
}

MessageThreadTicker::~MessageThreadTicker() { stop(); }

void MessageThreadTicker::start()
{
    if (running.load(std::memory_order_acquire) || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->alive = true;
    }
    running.store(true, std::memory_order_release);
    poster = std::thread([this] { run(); });
}

void MessageThreadTicker::stop()
{
    if (running.exchange(false, std::memory_order_acq_rel)) {
        {
            // Taking and dropping wakeMutex first means the poster is either already waiting or
            // will see running false before it waits, so the notify is not lost.
            std::lock_guard<std::mutex> lock(wakeMutex);
        }
        wake.notify_all();
        if (poster.joinable())
            poster.join();
    }
    // A tick already posted finds the state dead; one in progress finishes first.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->alive = false;
}

void MessageThreadTicker::run()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (running.load(std::memory_order_acquire)) {
        wake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                      [this] { return !running.load(std::memory_order_acquire); });
        if (!running.load(std::memory_order_acquire))
            break;
        // One tick in flight at a time: a busy message thread is not flooded.
        if (state->posted.exchange(true, std::memory_order_acq_rel))
            continue;
        std::shared_ptr<State> shared = state;
        juce::MessageManager::callAsync([shared] {
            // The flag is cleared before the work runs, so the poster may queue the next tick
            // while this one is still working.
            shared->posted.store(false, std::memory_order_release);
            std::lock_guard<std::mutex> tickLock(shared->mutex);
            if (shared->alive && shared->work)
                shared->work();
        });
    }
}

}  // namespace tesk
