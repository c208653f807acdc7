/*
 * Builds the factory reverb impulse responses from a fixed design table. For each design and each
 * of the two channels, a Noise generator seeded from the design's seed and the channel index feeds
 * every octave BandPass. Each band's output gets its own exponential decay from bandT60 and is
 * summed into the tail. Early reflection taps drawn from the same generator are then added, and
 * the channel is scaled to unit energy. impulseList and synthesizeImpulses both walk
 * impulseDesigns in the same order, so names and samples stay aligned.
 */
#include "content/kitgen/Impulses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tarvo::content {
namespace {

constexpr double BandCentres[] = {125, 250, 500, 1000, 2000, 4000, 8000, 16000};
constexpr double BandQ = 1.41;  // about an octave wide

// A small generator of our own so the numbers never depend on the standard
// library's distributions (xorshift64*, uniform in -1..1).
struct Noise {
    uint64_t state;
    // The multiply and add give seed 0 a nonzero state, which the xorshift steps need, because a
    // zero state would stay zero forever.
    explicit Noise(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t const r = state * 0x2545F4914F6CDD1Dull;
        // Keeps the upper 53 bits of the scrambled product and maps them linearly onto -1..1.
        return double(r >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

// Constant 0 dB peak band-pass (direct form I).
struct BandPass {
    double b0, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double hertz, double rate) {
        double const w = 2.0 * std::numbers::pi * hertz / rate;
        double const alpha = std::sin(w) / (2.0 * BandQ);
        double const a0 = 1.0 + alpha;
        // This band-pass has no x1 term (its b1 is zero), so only b0 and b2 are stored.
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        double const y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace

std::vector<ImpulseDesign> const& impulseDesigns() {
    // Order matters: the reverb bus selects its impulse by position, and position 2 is the hall.
    static std::vector<ImpulseDesign> const designs = {
        {"impulses/room", 0.8, 0.004, 14, 0.035, 0.5, 11},
        {"impulses/hall", 2.2, 0.018, 24, 0.090, 0.6, 23},
        {"impulses/plate", 1.5, 0.001, 0, 0.0, 0.3, 37},
    };
    return designs;
}

double bandT60(ImpulseDesign const& design, double hertz) {
    // Octaves from 1 kHz: up to 15 % longer below, shorter above by the
    // design's brightness (half of it at 16 kHz for brightness 0.5).
    double const octaves = std::log2(std::max(hertz, 1.0) / 1000.0);
    // At 125 Hz octaves is -3, so the factor is 1.15 and the room's 0.8 s becomes 0.92 s.
    double const factor = octaves < 0.0 ? 1.0 - 0.05 * octaves : std::pow(1.0 - design.brightness, octaves / 4.0);
    return design.t60 * factor;
}

SampleAudio synthesizeImpulse(ImpulseDesign const& design) {
    double const rate = ImpulseRate;
    // Long enough for the slowest band to fall 70 dB.
    double const longest = bandT60(design, BandCentres[0]);
    // For the room this is 0.004 + 0.035 + 0.92 · 70 / 60 ≈ 1.112 s, about 49054 frames at 44100
    // Hz.
    int const frames = int((design.preDelay + design.earlySpan + longest * 70.0 / 60.0) * rate);
    SampleAudio out;
    out.name = design.name;
    out.rate = ImpulseRate;
    out.channels = 2;
    out.frames.assign(size_t(frames) * 2, 0.0f);

    int const tailStart = int((design.preDelay + 0.5 * design.earlySpan) * rate);
    // For the room the tail starts at frame 948 and fades in over 1014 frames; for the plate (span
    // 0) it starts at frame 44 and fades in over 88 frames. The max keeps the fade's divisor at
    // least 1.
    int const fadeIn = std::max(1, int(0.6 * design.earlySpan * rate) + int(0.002 * rate));
    for (int c = 0; c < 2; ++c) {
        // Seeds differ per channel, so left and right get independent noise, yet every build
        // repeats them.
        Noise noise(design.seed * 2 + uint64_t(c));
        std::vector<double> h(static_cast<size_t>(frames), 0.0);
        // The tail: each band of the noise with its own decay.
        std::vector<double> raw(static_cast<size_t>(frames));
        for (double& v : raw)
            v = noise.next();
        for (double centre : BandCentres) {
            // At 44100 Hz the limit is 19845 Hz, so all eight bands are used.
            if (centre >= 0.45 * rate)
                continue;
            BandPass band(centre, rate);
            // Per sample the envelope shrinks so that after the band's T60 seconds it has fallen
            // by e^6.907755, a factor of 1000, or 60 dB.
            double const perSample = std::exp(-6.907755 / (bandT60(design, centre) * rate));
            double envelope = 1.0;
            // The filter runs from frame 0, so it has settled when the tail begins; the envelope
            // only starts falling at tailStart.
            for (int i = 0; i < frames; ++i) {
                double const y = band(raw[size_t(i)]);
                if (i >= tailStart) {
                    double const rise = std::min(1.0, double(i - tailStart) / fadeIn);
                    h[size_t(i)] += y * envelope * rise;
                    envelope *= perSample;
                }
            }
        }
        // Early reflections: further taps are later, quieter and duller.
        for (int k = 0; k < design.reflections; ++k) {
            double const u = 0.5 * (noise.next() + 1.0);
            // The square root crowds later taps closer together toward the end of the span, and u
            // jitters each tap within its slot.
            double const t = design.preDelay + design.earlySpan * std::sqrt((k + u) / design.reflections);
            double const sign = noise.next() < 0.0 ? -1.0 : 1.0;
            // With u near 0 the first tap sits at preDelay and gets ±0.6; each later tap loses 15%
            // and falls further with distance.
            double const gain = 0.6 * sign * std::pow(0.85, double(k)) * (design.preDelay + 0.002) / (t + 0.002);
            // The clamp keeps the three-sample smear of every tap inside the buffer.
            int const at = std::min(frames - 3, int(t * rate));
            h[size_t(at)] += 0.6 * gain;
            h[size_t(at + 1)] += 0.3 * gain;
            h[size_t(at + 2)] += 0.1 * gain;
        }
        double energy = 0.0;
        for (double v : h)
            energy += v * v;
        // A silent channel stays all zero instead of dividing by zero.
        double const scale = energy > 0.0 ? 1.0 / std::sqrt(energy) : 0.0;
        for (int i = 0; i < frames; ++i)
            out.frames[size_t(i) * 2 + size_t(c)] = float(h[size_t(i)] * scale);
    }
    return out;
}

std::vector<SampleAudio> synthesizeImpulses() {
    std::vector<SampleAudio> all;
    for (ImpulseDesign const& design : impulseDesigns())
        all.push_back(synthesizeImpulse(design));
    return all;
}

std::string impulseList() {
    std::string list;
    for (ImpulseDesign const& design : impulseDesigns())
        list += (list.empty() ? "" : "|") + std::string(design.name);
    return list;
}

}  // namespace tarvo::content
