#pragma once
// Measuring generators: a rig per oscillator at a given pitch, the frequency
// of a spectral peak to a small fraction of a cent, harmonic levels and the
// strongest non-harmonic (aliased) component; what generators show on an
// attached display over engine blocks.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/dsp/FFT.h"
#include "engine/model/Module.h"
#include "tests/support/FilterHarness.h"

namespace osc_test {

using filter_harness::FilterRig;

inline double pitchFor(double hz) { return std::log2(hz / 32.703197) - 3.0; }  // at Tune 0.5

// Renders `n` frames of a generator alone (mono, silent input).
inline std::vector<float> renderAlone(FilterRig& rig, size_t n, int block = 64) {
    std::vector<std::vector<float>> ch(2, std::vector<float>(n, 0.0f));
    rig.render(ch, 1, block);
    return ch[0];
}

// |DFT| at frequency `hz` with a Hann window, normalised so that a sine of
// amplitude a reads a.
inline double amplitudeAt(std::vector<float> const& x, size_t from, size_t n, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double const w = 2.0 * std::numbers::pi * hz / rate;
    for (size_t i = 0; i < n; ++i) {
        double const hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (double(i) + 0.5) / double(n));
        sum += hann * double(x[from + i]) * std::polar(1.0, -w * double(i));
    }
    return 4.0 * std::abs(sum) / double(n);
}

// The peak of the Hann-windowed spectrum near `guess`, by golden-section search.
inline double peakHz(std::vector<float> const& x, size_t from, double rate, double guess, double span = 3.0) {
    size_t const n = x.size() - from;
    double lo = guess - span, hi = guess + span;
    double const g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = amplitudeAt(x, from, n, a, rate), fb = amplitudeAt(x, from, n, b, rate);
    for (int it = 0; it < 60 && hi - lo > 1e-5; ++it) {
        if (fa > fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = amplitudeAt(x, from, n, a, rate);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = amplitudeAt(x, from, n, b, rate);
        }
    }
    return 0.5 * (lo + hi);
}

inline double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Magnitude spectrum (4-term Blackman-Harris) of the last `size` samples.
inline std::vector<double> magnitudes(std::vector<float> const& x, int size) {
    tarvo::FFT fft(size);
    std::vector<float> buf(size_t(size), 0.0f);
    size_t const from = x.size() - size_t(size);
    double gain = 0.0;
    for (int i = 0; i < size; ++i) {
        double const p = 2.0 * std::numbers::pi * double(i) / double(size);
        double const w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        gain += w;
        buf[size_t(i)] = float(w * x[from + size_t(i)]);
    }
    fft.realForward(buf.data());
    std::vector<double> mag(size_t(size / 2), 0.0);
    for (int k = 1; k < size / 2; ++k)
        mag[size_t(k)] = 2.0 * std::hypot(buf[size_t(2 * k)], buf[size_t(2 * k + 1)]) / gain;
    return mag;
}

// Strongest component below `limitHz` that is not a harmonic of f0, in dB
// relative to the fundamental. Bins within `guard` bins of a harmonic, and
// below f0/2, do not count.
inline double worstAliasDb(std::vector<float> const& x, double f0, double rate, double limitHz = 16000.0) {
    int const size = 1 << 16;
    std::vector<double> const mag = magnitudes(x, size);
    double const binHz = rate / size;
    int const guard = 8;
    double fundamental = 0.0;
    for (int k = int(f0 / binHz) - guard; k <= int(f0 / binHz) + guard; ++k)
        fundamental = std::max(fundamental, mag[size_t(k)]);
    double worst = 0.0;
    for (int k = int(0.5 * f0 / binHz); k < int(limitHz / binHz); ++k) {
        double const h = double(k) * binHz / f0;
        if (std::fabs(h - std::round(h)) * f0 / binHz <= guard)
            continue;
        worst = std::max(worst, mag[size_t(k)]);
    }
    return 20.0 * std::log10(std::max(worst, 1e-12) / fundamental);
}

// Our own naive saw: 1 − 2·phase, no band limiting.
inline std::vector<float> naiveSaw(double hz, double rate, size_t n) {
    std::vector<float> out(n);
    double phase = 0.0, inc = hz / rate;
    for (size_t i = 0; i < n; ++i) {
        out[i] = float(0.5 * (1.0 - 2.0 * phase));
        phase += inc;
        phase -= std::floor(phase);
    }
    return out;
}

// A display (a script control metering the module) that records every value.
struct FakeMeter : tarvo::IMeterControl {
    FakeMeter() { values.reserve(1024); }
    void meteredModuleDestroyed(tarvo::Module*) override {}
    void meterValue(float value) override { values.push_back(value); }
    std::vector<float> values;
};

// One engine block of 64 frames split at frame 32, as an event splits it:
// each part renders every voice, newest (first in `voices`) first, as a
// group does; then the engine clock moves on. `setInputs(v)` fills voice
// v's modulation inputs before each of its renders. Buffers are silent.
template <class SetInputs>
void renderEngineBlock(tarvo::Filter& filter, tarvo::Context& context, std::vector<tarvo::FilterState*> const& voices,
                       SetInputs setInputs) {
    for (int part = 0; part < 2; ++part) {
        for (size_t v = 0; v < voices.size(); ++v) {
            float left[32] = {}, right[32] = {};
            float* channels[2] = {left, right};
            int count = 2;
            setInputs(v);
            filter.render(voices[v], channels, 32, count);
        }
    }
    context.sampleCounter += 64;
}

}  // namespace osc_test
