/*
 * Runs a stereo convolution with no latency beyond one block by splitting each path's impulse
 * between two ConvolutionCore stages. transform cuts each path's impulse channel into head spectra
 * of block-sized partitions and tail spectra of 2048-sample partitions. prepare lays out the
 * paths, sizes each core for those spectra and keeps the shared Spectra alive. Each process call
 * runs every head core on the block at once. The tail cores work on input collected 2048 samples
 * at a time, one split step per call, and their output is read back a block at a time. prepare
 * must run before process, clear or setBandwidth.
 */
#include "engine/dsp/convolution/Convolution.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

// The head FFT is 2P and is rebuilt only when the block size changes; the tail FFT is always 2 x
// 2048, so it is built once.
void Convolution::makePlans(int block) {
    if (!headFFT_ || headFFT_->size() != 2 * block)
        headFFT_ = std::make_unique<FFT>(2 * block);
    if (!tailFFT_)
        tailFFT_ = std::make_unique<FFT>(2 * TailBlock);
}

// Which input feeds which output on each path, and the impulse channel each
// path plays.
void Convolution::layPaths(int channelCount, Layout& layout, int& pathCount, Path* paths, int* sources) {
    // Every source starts at impulse channel 0, so a mono impulse feeds both paths from its one
    // channel.
    for (int p = 0; p < MaxPaths; ++p)
        sources[p] = 0;
    if (channelCount == 1) {
        layout = Layout::Mono;
        pathCount = 2;
        paths[0] = {0, 0};
        paths[1] = {1, 1};
    } else if (channelCount == 4) {
        layout = Layout::TrueStereo;
        pathCount = 4;
        paths[0] = {0, 0};
        paths[1] = {0, 1};
        paths[2] = {1, 0};
        paths[3] = {1, 1};
        sources[1] = 1;
        sources[2] = 2;
        sources[3] = 3;
    } else {
        layout = Layout::Stereo;
        pathCount = 2;
        paths[0] = {0, 0};
        paths[1] = {1, 1};
        // A count of 0 keeps channel 0 for both paths; a count of 3, or 5 and more, uses only the
        // first two channels.
        sources[1] = channelCount >= 2 ? 1 : 0;
    }
}

std::shared_ptr<Convolution::Spectra const> Convolution::transform(float const* const* channels, int channelCount,
                                                                   int frames, int block) {
    auto spectra = std::make_shared<Spectra>();
    // Any block other than 32 is treated as 64.
    spectra->block = block == 32 ? 32 : 64;
    spectra->frames = std::max(0, frames);
    makePlans(spectra->block);
    Path paths[MaxPaths];
    int sources[MaxPaths];
    layPaths(channelCount, spectra->layout, spectra->pathCount, paths, sources);
    // Example with block 64 and 10000 frames: headLength 4032 gives 4032 head frames in 63
    // partitions. The remaining 5968 tail frames give 3 tail partitions of 2048, the last one
    // zero-padded.
    int const headLength = 2 * TailBlock - spectra->block;
    int const headFrames = std::min(spectra->frames, headLength);
    int const tailFrames = spectra->frames - headFrames;
    // There is at least one head partition even for an empty impulse, so every head core has
    // spectra to play (all zeros).
    int const headCount = std::max(1, (headFrames + spectra->block - 1) / spectra->block);
    int const tailCount = (tailFrames + TailBlock - 1) / TailBlock;
    for (int p = 0; p < spectra->pathCount; ++p) {
        float const* h = channels[sources[p]];
        spectra->head[p] = ConvolutionCore::transform(h, headFrames, 1.0f, spectra->block, headCount, *headFFT_);
        spectra->bytes += sizeof(float) * size_t(2 * spectra->block) * size_t(headCount);
        if (tailFrames > 0) {
            // The tail reads the impulse from headLength on, right after the last head sample.
            spectra->tail[p] = ConvolutionCore::transform(h + headLength, tailFrames, 1.0f, TailBlock, tailCount,
                                                          *tailFFT_);
            spectra->bytes += sizeof(float) * size_t(2 * TailBlock) * size_t(tailCount);
        }
    }
    return spectra;
}

void Convolution::prepare(float const* const* channels, int channelCount, int frames, int block) {
    prepare(transform(channels, channelCount, frames, block));
}

void Convolution::prepare(std::shared_ptr<Spectra const> spectra) {
    block_ = spectra->block;
    // Engine blocks per tail partition: 32 for 64-sample blocks, 64 for 32-sample blocks.
    split_ = TailBlock / block_;
    frames_ = spectra->frames;
    makePlans(block_);
    int sources[MaxPaths];
    // The layout is mapped back to a channel count only to rebuild the same paths; sources are not
    // needed because the spectra are already per path.
    layPaths(spectra->layout == Layout::Mono ? 1 : spectra->layout == Layout::TrueStereo ? 4 : 2, layout_,
             pathCount_, paths_, sources);
    int const headLength = 2 * TailBlock - block_;
    int const headFrames = std::min(frames_, headLength);
    int const tailFrames = frames_ - headFrames;
    // This is zero when the impulse fits in the head, which turns off all tail work in process,
    // clear and hasTail.
    tailPaths_ = tailFrames > 0 ? pathCount_ : 0;
    for (int p = 0; p < pathCount_; ++p) {
        head_[p].init(block_, std::max(1, headFrames), headFFT_.get(), 1);
        head_[p].setSpectra(spectra->head[p]);
        if (tailFrames > 0) {
            tail_[p].init(TailBlock, tailFrames, tailFFT_.get(), split_);
            tail_[p].setSpectra(spectra->tail[p]);
        }
    }
    // Holding the shared pointer keeps the spectra the cores read alive while this object plays
    // them.
    spectra_ = std::move(spectra);
    for (auto& c : collect_)
        c.assign(size_t(TailBlock), 0.0f);
    scratch_.assign(size_t(block_), 0.0f);
    clear();
}

void Convolution::clear() {
    for (int p = 0; p < pathCount_; ++p) {
        head_[p].clear();
        if (p < tailPaths_)
            tail_[p].clear();
    }
    for (auto& c : collect_)
        std::fill(c.begin(), c.end(), 0.0f);
    collected_ = 0;
    // Both are -1 here: no staged tail block is being stepped and no tail output is waiting to be
    // read.
    tailStep_ = -1;
    segmentRead_ = -1;
}

void Convolution::setBandwidth(double hertz, double sampleRate) {
    for (int p = 0; p < pathCount_; ++p) {
        // A core with no partitions was never initialised, because the impulse has no tail, and it
        // is skipped.
        for (ConvolutionCore* core : {&head_[p], &tail_[p]}) {
            if (core->partitions() == 0)
                continue;
            int const size = core->partitionSize();
            if (hertz <= 0.0) {
                core->setBins(size, true);
                continue;
            }
            // Bins of an FFT of 2P are sampleRate / 2P apart.
            int const bins = int(std::min(double(size), double(size) * 2.0 * hertz / sampleRate + 1.0));
            core->setBins(bins, false);
        }
    }
}

void Convolution::process(float const* inLeft, float const* inRight, float* outLeft, float* outRight) {
    int const n = block_;
    float const* in[2] = {inLeft, inRight};
    // Inputs first: the outputs may alias them.
    for (int c = 0; c < 2; ++c)
        std::memcpy(collect_[c].data() + collected_, in[c], size_t(n) * sizeof(float));
    // Head outputs are summed into this stack buffer, which fits the 64 samples of the largest
    // block.
    float* sums[2] = {nullptr, nullptr};
    float heads[2][64];
    for (int c = 0; c < 2; ++c) {
        sums[c] = heads[c];
        std::fill_n(heads[c], n, 0.0f);
    }
    for (int p = 0; p < pathCount_; ++p) {
        // The head core reads the copy in collect_ rather than the caller's input, because the
        // outputs may alias the input. Without a tail, collected_ stays 0.
        head_[p].process(collect_[paths_[p].input].data() + collected_, scratch_.data());
        float* sum = sums[paths_[p].output];
        for (int i = 0; i < n; ++i)
            sum[i] += scratch_[size_t(i)];
    }
    if (tailPaths_ > 0) {
        // A staged block's work is spread over split_ calls. The last step finishes it, and
        // setting segmentRead_ = 0 makes that same call read the first segment.
        if (tailStep_ >= 0) {
            for (int p = 0; p < tailPaths_; ++p)
                tail_[p].step(tailStep_);
            if (++tailStep_ == split_) {
                tailStep_ = -1;
                segmentRead_ = 0;
            }
        }
        // The finished tail block is read n samples per call and ends just before the next staged
        // block finishes and overwrites it. With 64-sample blocks, a block staged after call k is
        // stepped in calls k+1 to k+32 and read in calls k+32 to k+63.
        if (segmentRead_ >= 0) {
            for (int p = 0; p < tailPaths_; ++p) {
                float const* segment = tail_[p].output() + segmentRead_;
                float* sum = sums[paths_[p].output];
                for (int i = 0; i < n; ++i)
                    sum[i] += segment[i];
            }
            segmentRead_ += n;
            if (segmentRead_ >= TailBlock)
                segmentRead_ = -1;
        }
        collected_ += n;
        // After 2048 samples, each tail core copies its input into its own staged buffer before
        // collect_ is refilled from 0 in the next call.
        if (collected_ == TailBlock) {
            for (int p = 0; p < tailPaths_; ++p)
                tail_[p].stage(collect_[paths_[p].input].data());
            tailStep_ = 0;
            collected_ = 0;
        }
    }
    // Outputs are written last, after every read of the inputs.
    std::memcpy(outLeft, heads[0], size_t(n) * sizeof(float));
    std::memcpy(outRight, heads[1], size_t(n) * sizeof(float));
}

}  // namespace tarvo
