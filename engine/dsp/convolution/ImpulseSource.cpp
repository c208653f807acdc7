/*
 * Keeps a single table from a module tree's root to its impulse source, and resamples decoded
 * impulses to the engine's rate. The table is a function-local static guarded by a mutex and holds
 * at most one source per root: attaching again replaces the source, and detaching removes it.
 * resampleImpulse builds each output frame from a Blackman-windowed sinc centred on its input
 * position. When both rates are whole numbers with few phases, it uses a polyphase path with
 * precomputed weights; otherwise it uses a direct path.
 */
#include "engine/dsp/convolution/ImpulseSource.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <numbers>
#include <utility>

namespace tarvo {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<Module const*, IImpulseSource*>> entries;
};

Registry& registry() {
    // The table is built on first use, so attach, detach and find need no set-up order.
    static Registry instance;
    return instance;
}

constexpr int ZeroCrossings = 32;

// Normalised sinc, with the removable point at 0 set to 1.
double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// For u in -1..1 this is 1 at the centre and 0 at both ends, so taps at halfWidth weigh nothing.
double blackman(double u) {
    return 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2.0 * std::numbers::pi * u);
}

}  // namespace

void attachImpulseSource(Module const* root, IImpulseSource* source) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& entry : r.entries)
        if (entry.first == root) {
            entry.second = source;
            return;
        }
    r.entries.emplace_back(root, source);
}

void detachImpulseSource(Module const* root) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.entries, [root](auto const& entry) { return entry.first == root; });
}

IImpulseSource* findImpulseSource(Module const* root) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto const& entry : r.entries)
        if (entry.first == root)
            return entry.second;
    return nullptr;
}

void resampleImpulse(ImpulseData& impulse, double targetRate) {
    // Missing rates or empty data leave the impulse untouched.
    if (impulse.sampleRate <= 0.0 || targetRate <= 0.0 || impulse.frames <= 0 || impulse.channels <= 0)
        return;
    double const ratio = targetRate / impulse.sampleRate;
    // Equal rates only relabel the rate; the samples are kept as they are.
    if (std::fabs(ratio - 1.0) < 1e-9) {
        impulse.sampleRate = targetRate;
        return;
    }
    int const channels = impulse.channels;
    int const frames = impulse.frames;
    // Example: 10000 frames from 44100 to 48000 Hz give ceil(10884.35) = 10885 frames.
    int const outFrames = std::max(1, int(std::ceil(double(frames) * ratio)));
    // Downsampling lowers the cutoff to the new Nyquist frequency.
    double const cutoff = std::min(1.0, ratio);
    // Example: 96000 to 48000 Hz gives cutoff 0.5 and 64 input samples on each side. Scaling the
    // sinc by the cutoff keeps the passband gain near 1.
    double const halfWidth = ZeroCrossings / cutoff;  // in input samples
    std::vector<float> out(size_t(outFrames) * size_t(channels), 0.0f);
    std::vector<double> acc(static_cast<size_t>(channels), 0.0);
    auto weight = [&](double d) { return cutoff * sinc(cutoff * d) * blackman(d / halfWidth); };
    // Output frame m sits at input position t = m / ratio. With whole-number
    // rates in a small ratio P / Q, t = n * Q + r * Q / P for m = n * P + r,
    // so the kernel repeats every P outputs: its weights are computed once
    // per phase r instead of once per output frame.
    double const target = std::round(targetRate), source = std::round(impulse.sampleRate);
    long long const divisor = std::gcd((long long)target, (long long)source);
    // Example: 48000 from 44100 Hz has divisor 300, giving 160 phases that each advance 147 input
    // frames. Fractional rates give 0 phases, and so do more than 4096 phases, both taking the
    // direct path.
    long long const phases = target == targetRate && source == impulse.sampleRate && divisor > 0
                                 ? (long long)target / divisor
                                 : 0;
    if (phases > 0 && phases <= 4096) {
        long long const step = (long long)source / divisor;  // Q: input frames per P outputs
        std::vector<double> weights;
        for (long long r = 0; r < phases && r < outFrames; ++r) {
            double const t = double(r * step) / double(phases);
            // The kernel spans input offsets lo..hi around base, and its weights are computed once
            // per phase for that whole span.
            int const lo = int(std::ceil(t - halfWidth)), hi = int(std::floor(t + halfWidth));
            weights.clear();
            for (int j = lo; j <= hi; ++j)
                weights.push_back(weight(t - double(j)));
            for (long long m = r, base = 0; m < outFrames; m += phases, base += step) {
                int const first = int(std::max<long long>(0, base + lo));
                int const last = int(std::min<long long>(frames - 1, base + hi));
                if (first > last)
                    continue;  // past the input: the frame stays silent
                // Near the start of the input, first is clamped to 0, so weights for offsets below
                // it are skipped.
                double const* w = weights.data() + (first - base - lo);
                float const* frame = impulse.samples.data() + size_t(first) * size_t(channels);
                float* to = out.data() + size_t(m) * size_t(channels);
                // One and two channels get their own loops; other channel counts accumulate in
                // acc.
                if (channels == 1) {
                    double sum = 0.0;
                    for (int k = first; k <= last; ++k)
                        sum += *w++ * double(*frame++);
                    to[0] = float(sum);
                } else if (channels == 2) {
                    double left = 0.0, right = 0.0;
                    for (int k = first; k <= last; ++k, frame += 2) {
                        left += *w * double(frame[0]);
                        right += *w++ * double(frame[1]);
                    }
                    to[0] = float(left);
                    to[1] = float(right);
                } else {
                    std::fill(acc.begin(), acc.end(), 0.0);
                    for (int k = first; k <= last; ++k, frame += channels, ++w)
                        for (int c = 0; c < channels; ++c)
                            acc[size_t(c)] += *w * double(frame[c]);
                    for (int c = 0; c < channels; ++c)
                        to[c] = float(acc[size_t(c)]);
                }
            }
        }
    } else {
        for (int m = 0; m < outFrames; ++m) {
            // Direct path: the weight of every tap is computed again for each output frame.
            double const t = double(m) / ratio;
            int const first = std::max(0, int(std::ceil(t - halfWidth)));
            int const last = std::min(frames - 1, int(std::floor(t + halfWidth)));
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int k = first; k <= last; ++k) {
                double const w = weight(t - double(k));
                float const* frame = impulse.samples.data() + size_t(k) * size_t(channels);
                for (int c = 0; c < channels; ++c)
                    acc[size_t(c)] += w * double(frame[c]);
            }
            for (int c = 0; c < channels; ++c)
                out[size_t(m) * size_t(channels) + size_t(c)] = float(acc[size_t(c)]);
        }
    }
    // The channel count is kept; only the samples, frame count and rate change.
    impulse.samples = std::move(out);
    impulse.frames = outFrames;
    impulse.sampleRate = targetRate;
}

}  // namespace tarvo
