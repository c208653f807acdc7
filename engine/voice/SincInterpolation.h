#pragma once
// The 8-tap windowed-sinc kernel: a Kaiser-windowed sinc (beta 9) with four
// zero crossings each side, tabulated at 128 phases per unit distance.
// Row a holds the kernel at distances a/128, 1 + a/128, 2 + a/128, 3 + a/128;
// row 129 is zero so that row a + 1 always exists.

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
};

}  // namespace tarvo
