#pragma once
// The 8-tap windowed-sinc kernel: a Kaiser-windowed sinc (beta 9) with four
// zero crossings each side, tabulated at 128 phases per unit distance.
// Row a holds the kernel at distances a/128, 1 + a/128, 2 + a/128, 3 + a/128;
// row 129 is zero so that row a + 1 always exists.
//
// Threads: the table is read-only once built; a Stretched state belongs to one voice.

namespace tarvo {

struct SincInterpolation {
    static constexpr int Phases = 128;
    static constexpr int Rows = Phases + 2;

    // The table (computed once, read-only afterwards; safe from any thread).
    static float const (&table())[Rows][4];
    // The kernel at a distance d in 0..4 (linear between table rows).
    static float kernel(double distance);
    // The 8 taps for fraction f (0 <= f < 1): taps[0..3] weigh the frames
    // at -3, -2, -1, 0 and taps[4..7] those at +1, +2, +3, +4 from the
    // current frame, i.e. distances 3+f, 2+f, 1+f, f and 1-f, 2-f, 3-f, 4-f.
    static void getKernel(double fraction, float taps[8]);

    // The kernel stretched by 1/|increment| for playback faster than the
    // file (|increment| >= 1.001), so that it band-limits to the output's
    // Nyquist frequency. Applied from the input side: each input frame is
    // spread over the 8 output samples around it with the taps at its phase
    // (its distance from the output grid), and the oldest output sample is
    // complete once every frame before it has been added. Output lags the
    // input by 4 samples. Per voice; audio thread.
    struct Stretched {
        static constexpr int MaxChannels = 8;
        static constexpr int Taps = 8;
        // Empties the pending output samples.
        void startUp();
        // Adds one input frame of `channels` values, scaled by `scale` (1/|increment|),
        // at `phase` in 0..1.
        void inputUp(float const* frame, int channels, double phase, float scale);
        // The oldest pending output sample of each channel into out[c][index]; then shifted out.
        void outputUp(float* const* out, int index, int channels);

    private:
        float pending_[MaxChannels][Taps] = {};  // a ring per channel, oldest at head_
        int head_ = 0;
    };
};

}  // namespace tarvo
