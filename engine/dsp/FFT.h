#pragma once
// Real FFT of a power-of-two size over FFTW (single precision).
// Packed spectrum, in place: element 0 the DC value, element 1 the Nyquist
// value, then the real and imaginary parts of bins 1 .. N/2 - 1. The forward
// transform is the plain DFT; realInverse scales by 1/N so that
// realInverse(realForward(x)) == x.
//
// Threads: construct on the message thread (planning takes a process-wide
// lock); one FFT object is used by one thread at a time. The transforms
// allocate nothing and take no lock.

#include <memory>

namespace tarvo {

class FFT {
public:
    // The size is the smallest power of two not below `size` (at least 2).
    explicit FFT(int size);
    ~FFT();
    FFT(FFT const&) = delete;
    FFT& operator=(FFT const&) = delete;

    int size() const { return size_; }
    int order() const { return order_; }

    void realForward(float* data) noexcept;
    void realInverse(float* data) noexcept;
    void realInverseUnscaled(float* data) noexcept;
    // accumulator += a * b for n floats of interleaved complex values.
    static void complexMultiplyAccumulate(float* accumulator, float const* a, float const* b, int n) noexcept;

private:
    struct Plans;
    int size_ = 2;
    int order_ = 1;
    std::unique_ptr<Plans> plans_;
};

}  // namespace tarvo
