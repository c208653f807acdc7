#pragma once
// The oversampling filter of the guitar amplifiers: a polyphase pair of
// all-pass branches that low-passes at about a tenth of its own rate, with a
// passband gain of 2 (it follows zero-stuffing and precedes decimation).
// Its recurrence is written for sample pairs (an even and an odd sample);
// process() steps one sample at a time and keeps its place in the pair, so a
// block of odd length leaves the half-finished pair for the next block and
// any split of a signal into blocks gives the same output.
//
// Threads: owned by one effect, audio thread.

namespace tarvo {

class QuarterBandFilter {
public:
    void init();
    // Filters n samples in place.
    void process(float* samples, int n);

private:
    float s_[7] = {};
    bool odd_ = false;  // the next sample is the second of its pair
};

}  // namespace tarvo
