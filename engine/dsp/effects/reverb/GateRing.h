#pragma once
// The integer tap network of the gated reverb: four combs that each keep a
// moving sum of the input over a whole number of their lengths, sharing one
// ring of 32-bit integers whose positions all move down one slot per sample.
//
// Stage k writes F + (its own output L_k ago) - (F delayed by m_k L_k), with
// m_k L_k the largest multiple of L_k not above the gate length h, so its
// output is the sum of the last m_k inputs spaced L_k apart and falls to
// exactly 0 h samples after the input stopped. The cancellation is exact
// because the ring does unsigned (wrap-defined) arithmetic: any wrap in the
// middle cancels out, and the real sums fit 32 bits as long as |F| <= 2^26
// (at most 25 copies per stage), which the caller guarantees. The output taps
// are summed in 64 bits.
//
// The ring holds at least S + h_max + 1 slots (S the sum of the stage
// lengths), so the gate taps at S + h stay inside it at every sample rate.
//
// Threads: init allocates (initAudio); the rest runs on the audio thread.

#include <cstdint>
#include <vector>

namespace tarvo {

class GateRing {
public:
    static constexpr int Stages = 4;
    static constexpr int32_t MaxInput = 1 << 26;

    // Sizes the ring for `sampleRate` and gates up to `longestGate` samples.
    void init(double sampleRate, int longestGate);
    // Positions for a gate of h samples (the ring is not cleared).
    void setTaps(int gate);
    // Zeroes up to `count` slots from where the last call stopped; true when
    // the whole ring is clear.
    bool clearSome(int count);
    void startClearing() { cleared_ = 0; }

    // One sample: F in, the two output sums out (before the 2^-24 scale).
    void step(int32_t input, int64_t& left, int64_t& right) {
        uint32_t* r = ring_.data();
        uint32_t const f = uint32_t(input);
        int64_t const w = int32_t(r[b_[0]]);
        uint32_t const x = r[a_[1]];
        r[a_[0]] = f + x - r[g_[0]];
        int64_t const z = int32_t(r[b_[1]]);
        uint32_t const a = r[a_[2]];
        r[a_[1]] = f + a - r[g_[1]];
        int64_t const c = int32_t(r[b_[2]]);
        uint32_t const d = r[a_[3]];
        r[a_[2]] = f + d - r[g_[2]];
        int64_t const e = int32_t(r[b_[3]]);
        uint32_t const h = r[a_[4]];
        r[a_[3]] = f + h - r[g_[3]];
        r[a_[4]] = f;
        left = int64_t(int32_t(x)) + z + c + int64_t(int32_t(h));
        right = w + int64_t(int32_t(a)) + int64_t(int32_t(d)) + e;
        int const last = size_ - 1;
        for (int& p : a_)
            p = p == 0 ? last : p - 1;
        for (int& p : b_)
            p = p == 0 ? last : p - 1;
        for (int& p : g_)
            p = p == 0 ? last : p - 1;
    }

    int size() const { return size_; }
    int stageLength(int k) const { return length_[k]; }
    int innerOffset(int k) const { return offset_[k]; }

private:
    std::vector<uint32_t> ring_;
    int size_ = 1;
    int length_[Stages] = {};
    int offset_[Stages] = {};
    int a_[Stages + 1] = {};
    int b_[Stages] = {};
    int g_[Stages] = {};
    int cleared_ = 0;
};

}  // namespace tarvo
