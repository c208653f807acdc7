#include "engine/voice/SincInterpolation.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarvo {
namespace {

double besselI0(double x) {
    // Power series; converges quickly for the arguments used here (x <= 9).
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double windowedSinc(double d) {
    if (d >= 4.0)
        return 0.0;
    double const sinc = d == 0.0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
    double const r = d / 4.0;
    return sinc * besselI0(9.0 * std::sqrt(1.0 - r * r)) / besselI0(9.0);
}

struct Table {
    float rows[SincInterpolation::Rows][4];
    Table() {
        for (int a = 0; a <= SincInterpolation::Phases; ++a)
            for (int k = 0; k < 4; ++k)
                rows[a][k] = float(windowedSinc(k + double(a) / SincInterpolation::Phases));
        for (float& v : rows[SincInterpolation::Phases + 1])
            v = 0.0f;
    }
};

}  // namespace

float const (&SincInterpolation::table())[Rows][4] {
    static Table const instance;
    return instance.rows;
}

float SincInterpolation::kernel(double distance) {
    distance = std::fabs(distance);
    if (distance >= 4.0)
        return 0.0f;
    double const scaled = distance * Phases;
    int const whole = int(scaled);
    int const row = whole % Phases;
    int const column = whole / Phases;
    double const t = scaled - whole;
    auto const& rows = table();
    // Row `row + 1` at the same column is the next phase, except at the end of a
    // column where the next phase is the start of the following column.
    float const a = rows[row][column];
    float const b = row + 1 < Phases ? rows[row + 1][column] : (column + 1 < 4 ? rows[0][column + 1] : 0.0f);
    return float((1.0 - t) * a + t * b);
}

void SincInterpolation::getKernel(double fraction, float taps[8]) {
    auto const& rows = table();
    double const scaled = fraction * Phases;
    int const a = int(scaled);
    float const t = float(scaled - a);
    // Frames at and before the current one: distances f, 1 + f, 2 + f, 3 + f.
    for (int k = 0; k < 4; ++k)
        taps[3 - k] = (1.0f - t) * rows[a][k] + t * rows[a + 1][k];
    // Frames after it: distances 1 - f, 2 - f, 3 - f, 4 - f.
    for (int k = 0; k < 4; ++k)
        taps[4 + k] = (1.0f - t) * rows[Phases - a][k] + t * rows[Phases - 1 - a < 0 ? Rows - 1 : Phases - 1 - a][k];
}

void SincInterpolation::Stretched::startUp() {
    for (auto& channel : pending_)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    head_ = 0;
}

void SincInterpolation::Stretched::inputUp(float const* frame, int channels, double phase, float scale) {
    float taps[Taps];
    getKernel(std::clamp(phase, 0.0, 1.0), taps);
    // taps[t] weighs the output sample t places after the oldest one.
    for (int c = 0; c < channels && c < MaxChannels; ++c) {
        float const x = frame[c] * scale;
        float* ring = pending_[c];
        for (int t = 0; t < Taps; ++t)
            ring[(head_ + t) & (Taps - 1)] += taps[t] * x;
    }
}

void SincInterpolation::Stretched::outputUp(float* const* out, int index, int channels) {
    for (int c = 0; c < channels && c < MaxChannels; ++c) {
        out[c][index] = pending_[c][head_];
        pending_[c][head_] = 0.0f;
    }
    head_ = (head_ + 1) & (Taps - 1);
}

}  // namespace tarvo
