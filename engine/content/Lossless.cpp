/*
 * Encodes 16-bit mono or stereo samples into the word stream described in the header and decodes
 * it back to floats. compress walks the input in blocks and tracks, per channel, each sample, its
 * first difference and its second difference against state carried across blocks. For each block
 * it packs whichever series needs the fewest bits behind a five-word header. expand keeps the
 * block, word and bit position in its members, so consecutive calls resume mid-block until init
 * rewinds them.
 */
#include "engine/content/Lossless.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {

bool isValidWidth(int w) {
    return w == 2 || w == 3 || w == 4 || w == 5 || w == 6 || w == 8 || w == 10 || w == 16;
}

// Powers of two divide 32, and 3, 5, 6 and 10 all divide 30, so every word holds whole values,
// e.g. ten 3-bit values or three 10-bit values.
int bitsPerWordFor(int width) { return (width & (width - 1)) == 0 ? 32 : 30; }

class WordPacker {
public:
    WordPacker(std::vector<uint32_t>& out, int width)
        : out_(out), width_(width), perWord_(bitsPerWordFor(width)), bias_(1u << (width - 1)) {}
    void put(int32_t value) {
        // Adding 2^(W-1) maps -2^(W-1)..2^(W-1)-1 onto 0..2^W-1; with W = 6, -32 becomes 0 and 31
        // becomes 63.
        current_ |= ((uint32_t(value) + bias_) & ((width_ == 32) ? ~0u : ((1u << width_) - 1))) << used_;
        used_ += width_;
        if (used_ >= perWord_) {
            out_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    void flush() {
        if (used_ > 0)
            out_.push_back(current_);
        current_ = 0;
        used_ = 0;
    }

private:
    std::vector<uint32_t>& out_;
    int width_;
    int perWord_;
    uint32_t bias_;
    uint32_t current_ = 0;
    int used_ = 0;
};

}  // namespace

// Picks the narrowest width whose range -2^(W-1)..2^(W-1)-1 holds m. For example, residuals from
// -9 to 20 give m = max(20, 8) = 20; the first bound below 20 is 15, so the width is 6 (range
// -32..31).
int losslessWidthFor(int m) {
    static int const bound[] = {511, 127, 31, 15, 7, 3, 1, -1};
    static int const width[] = {16, 10, 8, 6, 5, 4, 3, 2};
    for (int i = 0; i < 8; ++i)
        if (bound[i] < m)
            return width[i];
    return 2;
}

std::vector<uint32_t> Lossless::compress(int16_t const* samples, int channels, int frames, int& bytes) {
    bytes = 0;
    std::vector<uint32_t> words;
    if (!samples || (channels != 1 && channels != 2) || frames < MinFrames)
        return words;
    // Counts the raw input in words (two 16-bit samples per word), plus five header words per
    // block, plus slack.
    size_t const reserved = size_t(channels) * size_t(frames) / 2 + size_t(frames / BlockFrames) * 5 + 110;
    words.reserve(reserved);

    int32_t value[2] = {0, 0};
    int32_t difference[2] = {0, 0};
    std::vector<int32_t> residual[3];
    for (int start = 0; start < frames; start += BlockFrames) {
        int const n = std::min(BlockFrames, frames - start);
        size_t const header = words.size();
        words.push_back(0);
        words.push_back(uint32_t(value[0]));
        words.push_back(uint32_t(value[1]));
        words.push_back(uint32_t(difference[0]));
        words.push_back(uint32_t(difference[1]));

        int32_t high[3] = {0, 0, 0};
        int32_t low[3] = {0, 0, 0};
        for (auto& r : residual)
            r.clear();
        int16_t const* block = samples + size_t(start) * size_t(channels);
        for (int f = 0; f < n; ++f) {
            for (int c = 0; c < channels; ++c) {
                int32_t const x = block[f * channels + c];
                int32_t const first = x - value[c];
                int32_t const second = first - difference[c];
                value[c] = x;
                difference[c] = first;
                int32_t const r[3] = {x, first, second};
                for (int k = 0; k < 3; ++k) {
                    residual[k].push_back(r[k]);
                    high[k] = std::max(high[k], r[k]);
                    low[k] = std::min(low[k], r[k]);
                }
            }
        }
        int w[3];
        for (int k = 0; k < 3; ++k)
            w[k] = losslessWidthFor(std::max(high[k], -1 - low[k]));
        // A higher-order predictor wins only when it is strictly narrower. Width 16 can therefore
        // only go with predictor 0, whose values are 16-bit samples, and any narrower width passed
        // its bound, so the chosen residuals always fit.
        int const predictor = (w[2] < w[0] && w[2] < w[1]) ? 2 : (w[1] < w[0] ? 1 : 0);
        int const width = w[predictor];
        int const mode = predictor + (channels == 2 ? 4 : 0);
        words[header] = uint32_t(width) | (uint32_t(mode) << 8) | (uint32_t(n) << 16);

        WordPacker packer(words, width);
        for (int32_t r : residual[predictor])
            packer.put(r);
        packer.flush();
        // At this size the output is at least 109 words above the raw size, so the 10 % test below
        // would fail anyway.
        if (words.size() + 1 >= reserved) {
            words.clear();
            return words;
        }
    }
    words.push_back(0);
    size_t const raw = size_t(channels) * size_t(frames) / 2;
    // Keeps the result only when it is at most 90 % of the raw size; 4800 mono frames are 2400 raw
    // words, so up to 2160 words pass.
    if (9 * raw < 10 * words.size()) {
        words.clear();
        return words;
    }
    words.shrink_to_fit();
    bytes = int(words.size() * 4);
    return words;
}

void Lossless::init() {
    framesLeft_ = 0;
    word_ = 0;
    bit_ = 0;
}

bool Lossless::expand(float* out, int channels, int frames, float gain, uint32_t const* words, size_t wordCount) {
    float const scale = gain * 0x1p-15f;
    int const stereo = channels == 2 ? 1 : 0;
    // Zeroes the values not yet written and stops this stream for good.
    auto fail = [&](size_t remainingValues) {
        std::fill(out, out + remainingValues, 0.0f);
        framesLeft_ = 0;
        // Parking word_ at wordCount makes every later call fail at the header check until init.
        word_ = wordCount;
        return false;
    };
    if (channels != 1 && channels != 2)
        return false;
    auto valuesLeft = [&](int framesLeft, int channel) {
        return size_t(framesLeft) * size_t(channels) - size_t(channel);
    };
    while (frames > 0) {
        if (framesLeft_ == 0) {
            // WordPacker::flush ends each block on a word boundary; if that word was filled
            // exactly, word_ has already advanced and bit_ is 0.
            if (bit_ > 0) {
                ++word_;  // a block's partly filled last word
                bit_ = 0;
            }
            if (!words || word_ + 5 > wordCount)
                return fail(valuesLeft(frames, 0));
            uint32_t const header = words[word_];
            int const width = int(header & 0xFF);
            int const mode = int((header >> 8) & 0xFF);
            int const count = int(header >> 16);
            if (!isValidWidth(width) || (mode & 3) == 3 || (mode >> 2) != stereo || count < 1 ||
                count > BlockFrames)
                return fail(valuesLeft(frames, 0));
            width_ = width;
            mode_ = mode & 3;
            framesLeft_ = count;
            offset_ = 1u << (width - 1);
            mask_ = (1u << width) - 1;
            bitsPerWord_ = bitsPerWordFor(width);
            value_[0] = int32_t(words[word_ + 1]);
            value_[1] = int32_t(words[word_ + 2]);
            difference_[0] = int32_t(words[word_ + 3]);
            difference_[1] = int32_t(words[word_ + 4]);
            word_ += 5;
        }
        // A call may stop mid-block; framesLeft_, word_ and bit_ mark the place for the next call.
        int const n = std::min(framesLeft_, frames);
        for (int f = 0; f < n; ++f) {
            for (int c = 0; c < channels; ++c) {
                if (word_ >= wordCount)
                    return fail(valuesLeft(frames - f, c));
                int32_t const d = int32_t((words[word_] >> bit_) & mask_) - int32_t(offset_);
                bit_ += width_;
                if (bit_ >= bitsPerWord_) {
                    ++word_;
                    bit_ = 0;
                }
                // Wrapping arithmetic: a damaged stream must not overflow.
                uint32_t v;
                // difference_ stays current in every mode, as in the encoder, so each predictor
                // sees the same state.
                if (mode_ == 0) {
                    v = uint32_t(d);
                } else if (mode_ == 1) {
                    v = uint32_t(value_[c]) + uint32_t(d);
                } else {
                    difference_[c] = int32_t(uint32_t(difference_[c]) + uint32_t(d));
                    v = uint32_t(value_[c]) + uint32_t(difference_[c]);
                }
                if (mode_ != 2)
                    difference_[c] = int32_t(v - uint32_t(value_[c]));
                value_[c] = int32_t(v);
                *out++ = float(value_[c]) * scale;
            }
        }
        framesLeft_ -= n;
        frames -= n;
    }
    return true;
}

}  // namespace tarvo
