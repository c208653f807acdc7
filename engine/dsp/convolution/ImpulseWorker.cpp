#include "engine/dsp/convolution/ImpulseWorker.h"

#include <algorithm>
#include <chrono>

namespace tarvo {

ImpulseWorker& ImpulseWorker::instance() {
    // Never destroyed: effects of engines that outlive static destruction
    // may still unregister.
    static ImpulseWorker* worker = new ImpulseWorker;
    return *worker;
}

ImpulseWorker::ImpulseWorker() {
    thread_ = std::thread([this] { run(); });
    thread_.detach();
}

void ImpulseWorker::add(IImpulseJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end())
        jobs_.push_back(job);
}

void ImpulseWorker::remove(IImpulseJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(jobs_, job);
}

void ImpulseWorker::runNow(IImpulseJob* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job->runPreparation();
}

void ImpulseWorker::run() {
    for (;;) {
        // A wake-up that raced the last pass is caught by the next timeout.
        (void)signal_.try_acquire_for(std::chrono::milliseconds(50));
        while (signal_.try_acquire()) {
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (IImpulseJob* job : jobs_)
            job->runPreparation();
    }
}

}  // namespace tarvo
