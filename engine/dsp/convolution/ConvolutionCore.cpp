/*
 * Implements one uniformly partitioned overlap-add stage over 64-byte-aligned, zeroed buffers.
 * init sizes the ring of input spectra and the sum, overlap, output and staging buffers, then
 * drops the impulse; transform with setSpectra, or setImpulse, supplies it. Each block passes
 * through transformInput, which moves the ring head and clears the sum, then multiplyRange, which
 * accumulates partitions into the sum, then finish, which transforms back and overlap-adds.
 * process does all three in one call, and step spreads them over split_ calls.
 */
#include "engine/dsp/convolution/ConvolutionCore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/dsp/FFT.h"

namespace tarvo {

ConvolutionCore::Buffer ConvolutionCore::allocate(size_t floats) {
    // The size is rounded up to whole 64-byte units for aligned_alloc, with a minimum of 64, and
    // zeroed; transform relies on these zeros as padding.
    size_t const bytes = ((floats * sizeof(float) + 63) / 64) * 64;
    void* memory = std::aligned_alloc(64, std::max<size_t>(bytes, 64));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::memset(memory, 0, std::max<size_t>(bytes, 64));
    return Buffer(static_cast<float*>(memory));
}

void ConvolutionCore::init(int partitionSize, int impulseLength, FFT* fft, int split) {
    int const p = std::max(1, partitionSize);
    // There is at least one partition; for example, 5968 samples at P = 2048 give 3.
    int const c = std::max(1, (std::max(0, impulseLength) + p - 1) / p);
    fft_ = fft;
    split_ = std::max(1, split);
    if (p != size_ || c != count_ || !inputs_) {
        size_ = p;
        count_ = c;
        size_t const spectrum = size_t(2 * p);
        inputs_ = allocate(spectrum * size_t(c));
        sum_ = allocate(spectrum);
        overlap_ = allocate(size_t(p));
        out_ = allocate(size_t(p));
        staged_ = allocate(size_t(p));
    }
    // With no impulse, multiplyRange leaves the sum at zero, so the core outputs silence until
    // spectra are set.
    impulse_.reset();  // silent until an impulse is set
    bins_ = size_;
    nyquist_ = true;
    clear();
}

void ConvolutionCore::clear() {
    // There is nothing to clear before the first init.
    if (!inputs_)
        return;
    std::fill_n(inputs_.get(), size_t(2 * size_) * size_t(count_), 0.0f);
    std::fill_n(sum_.get(), size_t(2 * size_), 0.0f);
    std::fill_n(overlap_.get(), size_t(size_), 0.0f);
    std::fill_n(out_.get(), size_t(size_), 0.0f);
    std::fill_n(staged_.get(), size_t(size_), 0.0f);
    newest_ = 0;
}

void ConvolutionCore::setImpulse(float const* impulse, int length, float gain) {
    impulse_ = transform(impulse, length, gain, size_, count_, *fft_);
}

ConvolutionCore::Spectra ConvolutionCore::transform(float const* impulse, int length, float gain,
                                                    int partitionSize, int partitions, FFT& fft) {
    size_t const spectrum = size_t(2 * partitionSize);
    Buffer spectra = allocate(spectrum * size_t(partitions));
    for (int i = 0; i < partitions; ++i) {
        float* h = spectra.get() + spectrum * size_t(i);
        int const start = i * partitionSize;
        // Partitions past the impulse's end get n = 0 and stay all-zero spectra.
        int const n = std::clamp(length - start, 0, partitionSize);
        for (int k = 0; k < n; ++k)
            h[k] = impulse[start + k] * gain;
        fft.realForward(h);
    }
    return Spectra(spectra.release(), Free());
}

void ConvolutionCore::setBins(int bins, bool nyquist) {
    bins_ = std::clamp(bins, 1, size_);
    nyquist_ = nyquist;
}

void ConvolutionCore::transformInput(float const* input) {
    // The ring head moves backwards, so slot newest_ + i (wrapped) holds the input from i blocks
    // ago. With C = 3 and newest_ at 0, the new block goes to slot 2 and slot 0 holds the previous
    // one.
    newest_ = newest_ == 0 ? count_ - 1 : newest_ - 1;
    float* x = inputs_.get() + size_t(2 * size_) * size_t(newest_);
    std::memcpy(x, input, size_t(size_) * sizeof(float));
    std::fill_n(x + size_, size_t(size_), 0.0f);
    fft_->realForward(x);
    // The sum is cleared here, so each run must begin with this call (step 0) before any multiply.
    std::fill_n(sum_.get(), size_t(2 * size_), 0.0f);
}

void ConvolutionCore::multiplyRange(int first, int last) {
    if (!impulse_)
        return;
    size_t const spectrum = size_t(2 * size_);
    float* sum = sum_.get();
    // bins_ counts DC, so bins_ - 1 complex pairs follow the two reals. bins_ = P covers the whole
    // 2P-float spectrum; bins_ = 14 multiplies 13 pairs.
    int const complexFloats = 2 * (bins_ - 1);
    for (int i = first; i < last; ++i) {
        int slot = newest_ + i;
        if (slot >= count_)
            slot -= count_;
        float const* x = inputs_.get() + spectrum * size_t(slot);
        float const* h = impulse_.get() + spectrum * size_t(i);
        sum[0] += x[0] * h[0];
        // With nyquist_ false, the Nyquist slot of the sum stays zero.
        if (nyquist_)
            sum[1] += x[1] * h[1];
        FFT::complexMultiplyAccumulate(sum + 2, x + 2, h + 2, complexFloats);
    }
}

void ConvolutionCore::finish() {
    float* sum = sum_.get();
    fft_->realInverse(sum);
    float* out = out_.get();
    float* overlap = overlap_.get();
    for (int k = 0; k < size_; ++k) {
        // The first half plus the previous block's second half is the output; the second half is
        // kept for the next block.
        out[k] = sum[k] + overlap[k];
        overlap[k] = sum[size_ + k];
    }
}

void ConvolutionCore::process(float const* input, float* output) {
    transformInput(input);
    multiplyRange(0, count_);
    finish();
    std::memcpy(output, out_.get(), size_t(size_) * sizeof(float));
}

void ConvolutionCore::stage(float const* input) { std::memcpy(staged_.get(), input, size_t(size_) * sizeof(float)); }

void ConvolutionCore::step(int index) {
    if (index == 0)
        transformInput(staged_.get());
    // Partitions are shared out by 64-bit integer division. With C = 3 and split 32, only steps
    // 10, 21 and 31 do a partition, one each, so every partition is done exactly once.
    int const first = int(int64_t(count_) * index / split_);
    int const last = int(int64_t(count_) * (index + 1) / split_);
    multiplyRange(first, last);
    if (index == split_ - 1)
        finish();
}

}  // namespace tarvo
