/*
 * Builds a byte image and a matching sample index for the streaming tests. Each add method appends
 * a sample's bytes to one growing vector between runs of 0x5A filler and records a BlobSampleIndex
 * that points at them, so every offset depends on the order of adds. readBlob serves reads from
 * that vector, counts them, can sleep, and fails those that overlap a configurable byte window.
 * holdsFrames converts a loaded StreamBuffer to floats and compares it with TestSample::expected.
 */
#pragma once
// In-memory content for the streaming tests: a fake content manager whose
// reads can be made to fail, come back short or be slow, samples laid out
// with a start portion and junk between the parts, block-compressed samples,
// and a silent text sink.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/BlobSampleIndex.h"
#include "engine/content/BlockEncoder.h"
#include "engine/content/ContentInterfaces.h"
#include "engine/content/StreamBuffer.h"
#include "engine/model/TextSink.h"

namespace tarvo::testing {

class QuietSink : public ITextSink {
public:
    void debugText(char const*, int) override {}
    void errorText(char const*, int) override {}
};

// A sample's expected content: interleaved 16-bit values.
struct TestSample {
    std::string name;
    int channels = 1;
    std::vector<int16_t> values;
    int frames() const { return int(values.size()) / channels; }
    // Divides the stored value by 32768, so -15000 gives about -0.4578. Frames at or past the end
    // read as 0.0, and holdsFrames relies on that for ranges running past the sample.
    float expected(int frame, int channel) const {
        if (frame >= frames())
            return 0.0f;
        return float(values[size_t(frame) * size_t(channels) + size_t(channel)]) / 32768.0f;
    }
};

// A recognisable wave: frame f of channel c holds (f * 7 + c * 1000) mod 30000.
inline TestSample makeTestSample(std::string name, int frames, int channels = 1) {
    TestSample s;
    s.name = std::move(name);
    s.channels = channels;
    s.values.resize(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s.values[size_t(f) * size_t(channels) + size_t(c)] = int16_t((f * 7 + c * 1000) % 30000 - 15000);
    return s;
}

class FakeContent : public IContentManager {
public:
    explicit FakeContent(std::string uuid = "11111111-2222-3333-4444-555555555555") : uuid_(std::move(uuid)) {
        junk(64);
    }

    // Uncompressed: the first `startFrames` frames in a start portion, the
    // rest elsewhere, junk around both.
    void addUncompressed(TestSample const& s, int startFrames) {
        BlobSampleIndex r = record(s);
        // Two bytes per channel value. With stereo and startFrames 1000, split is 4000 bytes; for
        // the first sample added, the start portion sits at 64 and the data at 64 + 4000 + 100 =
        // 4164.
        size_t const bpf = size_t(s.channels) * 2;
        size_t const split = size_t(startFrames) * bpf;
        std::vector<uint8_t> raw(s.values.size() * 2);
        for (size_t i = 0; i < s.values.size(); ++i) {
            raw[2 * i] = uint8_t(s.values[i]);
            raw[2 * i + 1] = uint8_t(uint16_t(s.values[i]) >> 8);
        }
        // With startFrames 0 no start portion is written, and the start fields keep whatever
        // record() gave them.
        if (split > 0) {
            r.startOffset = bytes_.size();
            r.startSize = uint32_t(split);
            bytes_.insert(bytes_.end(), raw.begin(), raw.begin() + ptrdiff_t(split));
            junk(100);
        }
        r.dataOffset = bytes_.size();
        r.dataSize = uint32_t(raw.size() - split);
        bytes_.insert(bytes_.end(), raw.begin() + ptrdiff_t(split), raw.end());
        junk(100);
        index_.push_back(r);
    }

    void addCompressed(TestSample const& s) {
        BlobSampleIndex r = record(s);
        // The encoder takes 32-bit values. A failed encode is reported through EXPECT_TRUE, but
        // the record is still added.
        std::vector<int32_t> wide(s.values.begin(), s.values.end());
        EncodedBlocks blocks;
        EXPECT_TRUE(encodeBlocks(wide.data(), s.channels, s.frames(), 16, blocks));
        r.compressed = 1;
        // The block index is written once, and both the header and the start portion point at it.
        // Failing the header window therefore also fails start-portion reads.
        r.headerOffset = r.startOffset = bytes_.size();
        r.headerSize = r.startSize = uint32_t(blocks.index.size());
        bytes_.insert(bytes_.end(), blocks.index.begin(), blocks.index.end());
        junk(100);
        r.dataOffset = bytes_.size();
        r.dataSize = uint32_t(blocks.data.size());
        bytes_.insert(bytes_.end(), blocks.data.begin(), blocks.data.end());
        junk(100);
        index_.push_back(r);
    }

    void setBlobAccessAdapter(BlobAccessAdapter*) override {}
    int getNumSamples() override { return int(index_.size()); }
    std::string getContentSetUUID() override { return uuid_; }
    std::vector<std::string> getInstrumentIdentifiers() override { return {}; }
    std::string getInstrumentState(std::string const&) override { return {}; }
    bool getSampleIndex(std::vector<BlobSampleIndex>* index) override {
        *index = index_;
        return true;
    }

    // Every call is counted, even rejected ones, and the delay comes before any check, so failing
    // reads are slow too.
    bool readBlob(void* dst, unsigned long long offset, unsigned size) override {
        reads.fetch_add(1);
        if (int const delay = delayMicros.load())
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        // Written as a subtraction so offset + size cannot wrap around.
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            return false;
        // A read hits when [offset, offset + size) overlaps [failFrom, failTo). With failTo at 0
        // nothing can hit, which is how both the initial state and healReads turn failures off.
        bool const hit = offset < failTo.load() && offset + size > failFrom.load();
        if (hit && failMode.load() == Fail)
            return false;
        if (hit && failMode.load() == Short) {
            // Delivers part of the bytes, then reports the shortfall.
            std::memcpy(dst, bytes_.data() + offset, size / 2);
            // The tail gets 0xA5 filler, so a loader that ignored the false return would see wrong
            // values. For size 7, 3 bytes are copied and 4 are filled.
            std::memset(static_cast<uint8_t*>(dst) + size / 2, 0xA5, size - size / 2);
            return false;
        }
        std::memcpy(dst, bytes_.data() + offset, size);
        return true;
    }

    enum Mode { Fail, Short };
    // Reads overlapping [failFrom, failTo) fail in the given way.
    void failReads(uint64_t from, uint64_t to, Mode mode) {
        // failTo is stored last. While it is still 0 no read can hit, so a window only takes
        // effect once the mode and start are in place.
        failMode.store(mode);
        failFrom.store(from);
        failTo.store(to);
    }
    void healReads() { failTo.store(0); }

    // The reference points into index_, which a later add may reallocate.
    BlobSampleIndex const& at(size_t i) const { return index_[i]; }
    std::vector<BlobSampleIndex> const& index() const { return index_; }

    std::atomic<int> reads{0};
    std::atomic<int> delayMicros{0};

private:
    BlobSampleIndex record(TestSample const& s) {
        BlobSampleIndex r;
        r.setName(s.name);
        r.frames = s.frames();
        r.sampleRate = 44100.0f;
        r.channels = uint16_t(s.channels);
        r.bits = 16;
        return r;
    }
    void junk(size_t n) { bytes_.insert(bytes_.end(), n, 0x5A); }

    std::string uuid_;
    std::vector<uint8_t> bytes_;
    std::vector<BlobSampleIndex> index_;
    std::atomic<int> failMode{Fail};
    std::atomic<uint64_t> failFrom{0};
    std::atomic<uint64_t> failTo{0};
};

// Checks that `buffer` holds exactly the expected frames of `s`.
inline ::testing::AssertionResult holdsFrames(StreamBuffer const& buffer, TestSample const& s) {
    if (!buffer.isReady())
        return ::testing::AssertionFailure() << "buffer not ready (state " << buffer.state.load() << ")";
    // A ready buffer with zero frames, as an empty range gives, skips the conversion and passes.
    int const frames = buffer.frames();
    std::vector<float> out(size_t(frames) * size_t(s.channels));
    if (frames > 0 && !buffer.toFloatBuffer(out.data(), buffer.startFrame, frames, 1.0f))
        return ::testing::AssertionFailure() << "conversion refused";
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < s.channels; ++c) {
            float const want = s.expected(buffer.startFrame + f, c);
            float const got = out[size_t(f) * size_t(s.channels) + size_t(c)];
            // 1e-6 is far below one 16-bit step of 1/32768, so a wrong value or a shifted frame
            // fails.
            if (std::fabs(want - got) > 1e-6f)
                return ::testing::AssertionFailure() << "frame " << buffer.startFrame + f << " channel " << c
                                                     << ": " << got << " instead of " << want;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace tarvo::testing
