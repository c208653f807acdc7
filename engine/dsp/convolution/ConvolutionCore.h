#pragma once
// One uniformly partitioned overlap-add convolution stage: one input, one
// impulse, one output.
//
// The impulse is cut into C partitions of P samples; each is zero-padded to
// 2P and kept as a spectrum. Every input block of P samples is zero-padded,
// transformed and put into a ring of the last C input spectra; the output
// spectrum is the sum over i of (input i blocks ago) x (impulse partition i).
// Its inverse holds 2P samples: the first P, plus the second half of the
// previous block's inverse, are the output.
//
// The packed spectra keep DC and Nyquist as two reals in the first two
// floats: those are multiplied as reals, the rest as complex pairs. A
// bandwidth limit multiplies only the first `bins` bins and drops the rest.
//
// The work of one block can be spread over `split` calls (the long tail of a
// Convolution): step 0 transforms the block, every step multiplies its share
// of the partitions, the last step transforms back.
//
// The impulse spectra are read-only once transformed, so cores of several
// engines playing the same impulse hold one copy (setSpectra); the input
// spectra, sums and overlap are each core's own.
//
// Threads: init, setImpulse, transform and setSpectra allocate or transform
// (not the audio thread); process, the split steps, clear and setBins run on
// the audio thread without allocating. One core is used by one thread at a
// time; shared spectra are only read.

#include <cstdlib>
#include <memory>

namespace tarvo {

class FFT;

class ConvolutionCore {
public:
    // P samples per partition, an impulse of `impulseLength` samples, an FFT
    // of 2P, and the number of calls one block is spread over (1: process()).
    // Reallocates only when P or the partition count change; always clears.
    void init(int partitionSize, int impulseLength, FFT* fft, int split);
    // Transforms the impulse (times `gain`) into the partition spectra.
    void setImpulse(float const* impulse, int length, float gain);

    using Spectra = std::shared_ptr<float const[]>;
    // The partition spectra of an impulse for `partitions` partitions of
    // `partitionSize` samples, transformed with `fft` (of 2 x partitionSize).
    static Spectra transform(float const* impulse, int length, float gain, int partitionSize, int partitions,
                             FFT& fft);
    // Plays spectra made by transform() for this core's partition size and
    // count (they are kept alive, never written).
    void setSpectra(Spectra spectra) { impulse_ = std::move(spectra); }
    Spectra const& spectra() const { return impulse_; }
    void clear();
    // Bins multiplied: 1..P complex bins from DC up; `nyquist` adds the last.
    void setBins(int bins, bool nyquist);

    // One block: P samples in, P samples out.
    void process(float const* input, float* output);
    // The same over `split` calls: hand the block in, then steps 0..split-1;
    // after the last step output() holds the block's P samples.
    void stage(float const* input);
    void step(int index);
    float const* output() const { return out_.get(); }

    int partitionSize() const { return size_; }
    int partitions() const { return count_; }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<float[], Free>;
    static Buffer allocate(size_t floats);
    void multiplyRange(int first, int last);
    void transformInput(float const* input);
    void finish();

    FFT* fft_ = nullptr;
    int size_ = 0;    // P
    int count_ = 0;   // C
    int split_ = 1;
    int newest_ = 0;  // ring slot of the newest input spectrum
    int bins_ = 0;
    bool nyquist_ = true;
    Buffer inputs_;   // C spectra of 2P floats
    Spectra impulse_;  // C spectra of 2P floats, possibly shared
    Buffer sum_;      // 2P
    Buffer overlap_;  // P: second half of the last inverse
    Buffer out_;      // P
    Buffer staged_;   // P: the block a split run works on
};

}  // namespace tarvo
