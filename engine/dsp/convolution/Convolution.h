#pragma once
// Stereo two-stage partitioned convolution without latency beyond its block.
//
// The head stage has partitions of one engine block (P = 64, or 32 with
// 32-sample engine blocks) and covers the first 2B - P impulse samples
// (4032, or 4064), B = 2048. The tail stage has partitions of B samples and
// covers the rest; it collects B input samples, then spreads one block's work
// over the next B / P calls and finishes in the call whose output needs it
// first: exactly 2B - P samples after the block's first sample.
//
// Paths by impulse channels: 1 (mono) convolves each input with the one
// impulse; 2 (stereo) left with channel 1 and right with channel 2; 4 (true
// stereo) has four paths, left to left with channel 1, left to right with 2,
// right to left with 3 and right to right with 4. Other counts use the first
// two channels as stereo.
//
// The transformed impulse (Spectra) is read-only: convolutions of several
// engines playing the same impulse share one, each with its own input
// spectra and overlap.
//
// Threads: transform and prepare allocate, plan FFTs and transform the
// impulse: they run off the audio thread on an object the audio thread does
// not use yet. Spectra are never written after transform, so any thread may
// share them.
// process, clear and setBandwidth run on the audio thread without
// allocating.

#include <memory>
#include <vector>

#include "engine/dsp/FFT.h"
#include "engine/dsp/convolution/ConvolutionCore.h"

namespace tarvo {

class Convolution {
public:
    static constexpr int TailBlock = 2048;
    static constexpr int MaxPaths = 4;
    enum class Layout { Mono = 1, Stereo = 2, TrueStereo = 3 };

    // An impulse transformed for one engine block size: its layout, length
    // and the partition spectra of every path's head and tail stage.
    struct Spectra {
        Layout layout = Layout::Stereo;
        int block = 64;
        int frames = 0;
        int pathCount = 0;
        ConvolutionCore::Spectra head[MaxPaths], tail[MaxPaths];
        size_t bytes = 0;  // of all partition spectra
    };

    // `channels` planar impulse channels of `frames` samples at the engine's
    // rate, already scaled; `block` is the engine block (32 or 64).
    void prepare(float const* const* channels, int channelCount, int frames, int block);
    // The same in two steps: transform the impulse (with this object's FFT
    // plans), then play the spectra, which may come from another convolution.
    std::shared_ptr<Spectra const> transform(float const* const* channels, int channelCount, int frames, int block);
    void prepare(std::shared_ptr<Spectra const> spectra);
    void clear();
    // Multiply only the bins below `hertz` (0 or less: every bin).
    void setBandwidth(double hertz, double sampleRate);

    // One engine block of exactly blockSize() samples; outputs may alias
    // inputs.
    void process(float const* inLeft, float const* inRight, float* outLeft, float* outRight);

    int blockSize() const { return block_; }
    int headLength() const { return 2 * TailBlock - block_; }
    bool hasTail() const { return tailPaths_ > 0; }
    Layout layout() const { return layout_; }
    int impulseFrames() const { return frames_; }
    std::shared_ptr<Spectra const> const& spectra() const { return spectra_; }

private:
    struct Path {
        int input = 0;   // 0 left, 1 right
        int output = 0;  // 0 left, 1 right
    };
    void makePlans(int block);
    static void layPaths(int channelCount, Layout& layout, int& pathCount, Path* paths, int* sources);

    std::unique_ptr<FFT> headFFT_, tailFFT_;
    std::shared_ptr<Spectra const> spectra_;
    ConvolutionCore head_[MaxPaths];
    ConvolutionCore tail_[MaxPaths];
    Path paths_[MaxPaths];
    int pathCount_ = 0;
    int tailPaths_ = 0;
    Layout layout_ = Layout::Stereo;
    int block_ = 64;
    int frames_ = 0;
    int split_ = 32;
    std::vector<float> collect_[2];  // tail input per input channel, B each
    int collected_ = 0;
    int tailStep_ = -1;              // split step to run next, -1 none
    int segmentRead_ = -1;           // read position in the tail outputs, -1 none yet
    std::vector<float> scratch_;
};

}  // namespace tarvo
