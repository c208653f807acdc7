/*
 * Adapts FFTW single-precision real plans to the packed in-place layout of FFT. Each object owns
 * its time buffer, a spectrum buffer of size_/2 + 1 bins and both plans, all built and destroyed
 * under the shared planner lock. The transforms copy the caller's array through these buffers on
 * either side of a plan execution.
 */
#include "engine/dsp/FFT.h"

#include <fftw3.h>

#include <mutex>

namespace tarvo {
namespace {

// FFTW's planner is not thread-safe; its execute functions are.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// FFTs alive; when the last one goes, FFTW's own caches are released too, so
// a plug-in library unloaded by its host leaves nothing behind. Under the
// planner mutex.
int liveTransforms = 0;

}  // namespace

struct FFT::Plans {
    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

FFT::FFT(int size) : plans_(std::make_unique<Plans>()) {
    // Doubles from 2 up to order 24. A request of 1000 gives size 1024 and order 10; a request of
    // zero or less keeps size 2.
    while (size_ < size && order_ < 24) {
        size_ *= 2;
        ++order_;
    }
    std::lock_guard<std::mutex> lock(plannerMutex());
    ++liveTransforms;
    plans_->time = fftwf_alloc_real(size_t(size_));
    plans_->spectrum = fftwf_alloc_complex(size_t(size_ / 2 + 1));
    plans_->forward = fftwf_plan_dft_r2c_1d(size_, plans_->time, plans_->spectrum, FFTW_ESTIMATE);
    plans_->inverse = fftwf_plan_dft_c2r_1d(size_, plans_->spectrum, plans_->time, FFTW_ESTIMATE);
}

FFT::~FFT() {
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(plans_->forward);
    fftwf_destroy_plan(plans_->inverse);
    fftwf_free(plans_->time);
    fftwf_free(plans_->spectrum);
    // fftwf_cleanup invalidates every existing plan, so it runs only once the count reaches zero.
    if (--liveTransforms == 0)
        fftwf_cleanup();
}

void FFT::realForward(float* data) noexcept {
    int const n = size_;
    for (int i = 0; i < n; ++i)
        plans_->time[i] = data[i];
    fftwf_execute(plans_->forward);
    fftwf_complex const* x = plans_->spectrum;
    // Slot 1 takes the Nyquist real part. For real input the DC and Nyquist imaginary parts are
    // zero, so this packing drops nothing.
    data[0] = x[0][0];
    data[1] = x[n / 2][0];
    for (int k = 1; k < n / 2; ++k) {
        data[2 * k] = x[k][0];
        data[2 * k + 1] = x[k][1];
    }
}

void FFT::realInverseUnscaled(float* data) noexcept {
    int const n = size_;
    fftwf_complex* x = plans_->spectrum;
    x[0][0] = data[0];
    x[0][1] = 0.0f;
    x[n / 2][0] = data[1];
    x[n / 2][1] = 0.0f;
    for (int k = 1; k < n / 2; ++k) {
        x[k][0] = data[2 * k];
        x[k][1] = data[2 * k + 1];
    }
    fftwf_execute(plans_->inverse);
    for (int i = 0; i < n; ++i)
        data[i] = plans_->time[i];
}

void FFT::realInverse(float* data) noexcept {
    realInverseUnscaled(data);
    // FFTW's inverse is unnormalised, so a forward transform followed by the unscaled inverse
    // gives the input times size_.
    float const scale = 1.0f / float(size_);
    for (int i = 0; i < size_; ++i)
        data[i] *= scale;
}

void FFT::complexMultiplyAccumulate(float* accumulator, float const* a, float const* b, int n) noexcept {
    // An odd n leaves the last float untouched.
    for (int i = 0; i + 1 < n; i += 2) {
        float const re = a[i] * b[i] - a[i + 1] * b[i + 1];
        float const im = a[i] * b[i + 1] + a[i + 1] * b[i];
        accumulator[i] += re;
        accumulator[i + 1] += im;
    }
}

}  // namespace tarvo
