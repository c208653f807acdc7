/*
 * Runs registered impulse-preparation jobs on one background thread, which runs only while the job
 * list is non-empty. add starts the thread with a fresh stop flag; remove (on the last job) and
 * the destructor set that flag, post the semaphore and join. Every preparation runs while mutex_
 * is held, so taking mutex_ also means no preparation is in progress. Besides wake() posts, the
 * worker runs a pass after each 50 ms timeout.
 */
#include "engine/dsp/convolution/ImpulseWorker.h"

#include <algorithm>
#include <chrono>

namespace tarvo {

ImpulseWorker& ImpulseWorker::instance() {
    // Destroyed with the library or program: a host unloading the plug-in
    // finds nothing left behind.
    static ImpulseWorker worker;
    return worker;
}

// Joins only after releasing the lock, because the worker takes mutex_ on each pass and joining
// while holding it could deadlock.
ImpulseWorker::~ImpulseWorker() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.clear();
        if (thread_.joinable()) {
            stop_->store(true, std::memory_order_release);
            finished = std::move(thread_);
        }
    }
    if (finished.joinable()) {
        signal_.release();
        finished.join();
    }
}

void ImpulseWorker::add(IImpulseJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end())
        jobs_.push_back(job);
    if (!thread_.joinable()) {
        stop_ = std::make_unique<std::atomic<bool>>(false);
        // The thread receives the raw flag pointer rather than reading stop_, so it keeps its own
        // flag even after stop_ is replaced.
        thread_ = std::thread([this, stop = stop_.get()] { run(stop); });
    }
}

void ImpulseWorker::remove(IImpulseJob* job) {
    std::thread finished;
    std::unique_ptr<std::atomic<bool>> flag;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(jobs_, job);
        if (jobs_.empty() && thread_.joinable()) {
            stop_->store(true, std::memory_order_release);
            finished = std::move(thread_);
            // The flag moves into a local so it outlives join(), since the exiting thread still
            // reads it through its raw pointer.
            flag = std::move(stop_);
        }
    }
    if (finished.joinable()) {
        signal_.release();
        finished.join();
    }
}

void ImpulseWorker::runNow(IImpulseJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job->runPreparation();
}

void ImpulseWorker::run(std::atomic<bool> const* stop) {
    while (!stop->load(std::memory_order_acquire)) {
        // A wake-up that raced the last pass is caught by the next timeout.
        (void)signal_.try_acquire_for(std::chrono::milliseconds(50));
        // Drains any further posts so a burst of wakes costs a single pass.
        while (signal_.try_acquire()) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under the lock so that a stop set while waiting does not start another
        // pass.
        if (stop->load(std::memory_order_acquire))
            return;
        for (IImpulseJob* job : jobs_)
            job->runPreparation();
    }
}

}  // namespace tarvo
