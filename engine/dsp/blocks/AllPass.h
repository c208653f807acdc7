#pragma once
// First-order all-pass sections used by level detectors: phase-shifted copies
// of a signal whose magnitudes fill the gaps between its waveform peaks, so a
// peak detector sees a smoother level without a filter's delay.
//
// y = s - k*x, s <- k*y + x, that is H(z) = (z^-1 - k) / (1 - k z^-1), with
// k = 1 - 2*pi*f*T for the two corner frequencies 42 Hz and 280 Hz.
//
// Threads: owned by one effect, audio thread.

namespace tarvo {

struct AllPassSection {
    float state = 0.0f;

    float process(float x, float k) {
        float const y = state - k * x;
        state = k * y + x;
        return y;
    }
    void reset() { state = 0.0f; }
};

// The detector pair: sections at 42 Hz and 280 Hz.
struct DetectorAllPass {
    static constexpr float TwoPi42 = 263.886f;    // 2*pi*42
    static constexpr float TwoPi280 = 1759.24f;   // 2*pi*280

    AllPassSection low;
    AllPassSection high;
    float kLow = 0.0f;
    float kHigh = 0.0f;

    void prepare(float samplePeriod) {
        kLow = 1.0f - TwoPi42 * samplePeriod;
        kHigh = 1.0f - TwoPi280 * samplePeriod;
    }
    float processLow(float x) { return low.process(x, kLow); }
    float processHigh(float x) { return high.process(x, kHigh); }
    void reset() {
        low.reset();
        high.reset();
    }
};

}  // namespace tarvo
