#pragma once
// Snaps a beat count to the musical fractions a tempo-synced rate is meant to
// land on (triplets, dotted values, eighths), so a knob position that reads
// "0.33 beats" plays exactly a third of a beat. The integer part is kept.
//
// Threads: pure function, any thread.

#include <cmath>

namespace tarvo {

inline double musicalRatio(double beats)
{
    double const whole = std::floor(beats);
    int const hundredths = static_cast<int>(std::lround((beats - whole) * 100.0));
    double fraction;
    switch (hundredths) {
    case 12: case 13: fraction = 1.0 / 8.0; break;
    case 16: case 17: fraction = 1.0 / 6.0; break;
    case 33: fraction = 1.0 / 3.0; break;
    case 37: case 38: fraction = 3.0 / 8.0; break;
    case 62: case 63: fraction = 5.0 / 8.0; break;
    case 66: case 67: fraction = 2.0 / 3.0; break;
    case 83: fraction = 5.0 / 6.0; break;
    case 87: case 88: fraction = 7.0 / 8.0; break;
    default: fraction = hundredths / 100.0; break;
    }
    return whole + fraction;
}

}  // namespace tarvo
