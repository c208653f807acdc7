#pragma once
// The random numbers of one instrument: round-robin conditions, random
// modulation sources and levels. A small generator of its own rather than
// rand(), which takes a process-wide lock and cannot be seeded per instance.
//
// Threads: audio thread (the instrument that owns it); seeding before audio.

#include <cstdint>

namespace tarvo {

class RandomSource {
public:
    static constexpr uint64_t DefaultSeed = 0x9E3779B97F4A7C15ull;

    void seed(uint64_t value) { state_ = value != 0 ? value : DefaultSeed; }

    // 31 random bits, 0 .. 2^31 - 1 (xorshift64*).
    uint32_t next31() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return uint32_t((state_ * 0x2545F4914F6CDD1Dull) >> 33);
    }

private:
    uint64_t state_ = DefaultSeed;
};

}  // namespace tarvo
