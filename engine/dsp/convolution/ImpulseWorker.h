#pragma once
// The one background thread that prepares convolution impulses: decoding,
// resampling, FFT planning and transforming all allocate or take locks, so
// they never run on the audio thread.
//
// A job (an effect) registers itself; the audio thread calls wake() after it
// recorded a request in the job, and the worker runs every registered job's
// runPreparation(), which does whatever its newest request asks. remove()
// and runNow() wait for a preparation in progress, so a job can be destroyed
// or prepared synchronously (before audio) without racing the worker.
//
// The thread runs only while jobs are registered: the first add starts it,
// the last remove stops and joins it, so no thread is left running code of a
// plug-in library that the host unloads.
//
// Threads: add, remove and runNow on the message thread; wake from any
// thread (no allocation, no lock); runPreparation on the worker thread or
// inside runNow.

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace tarvo {

class IImpulseJob {
public:
    virtual void runPreparation() = 0;

protected:
    ~IImpulseJob() = default;
};

class ImpulseWorker {
public:
    // Process-wide; started on first use and left running until exit.
    static ImpulseWorker& instance();

    void add(IImpulseJob* job);
    void remove(IImpulseJob* job);
    // Runs the job's preparation on the calling thread, never at the same
    // time as the worker runs it.
    void runNow(IImpulseJob* job);
    void wake() noexcept { signal_.release(); }

private:
    ImpulseWorker() = default;
    ~ImpulseWorker();
    void run(std::atomic<bool> const* stop);

    std::mutex mutex_;
    std::vector<IImpulseJob*> jobs_;
    std::counting_semaphore<1 << 20> signal_{0};
    std::thread thread_;
    // Each thread gets its own stop flag, so a new one never inherits a stop.
    std::unique_ptr<std::atomic<bool>> stop_;
};

}  // namespace tarvo
