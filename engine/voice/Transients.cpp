/*
 * Finds attack positions in mono sample data and returns them as a slice array. findTransients
 * picks an FFT frame size from the sample rate and computes one detection value per half-frame hop
 * from windowed frames. pickOnsets keeps the peaks that stand well clear of the valley before
 * them. refine then moves each peak's position to a nearby sample, and only positions that move
 * forward are kept, so the starts increase strictly.
 */
#include "engine/voice/Transients.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/FFT.h"

namespace tarvo {
namespace {

// Frame size by sample rate: 2048 around 44.1/48 kHz, larger for higher rates.
int frameSizeFor(float sampleRate) {
    int n = 2048;
    double rate = sampleRate;
    // Each doubling above 64 kHz doubles n (at most 8192), and each halving below 32 kHz halves it
    // (at least 128). For example, 96000 gives 4096, 192000 gives 8192, and 22050 gives 1024.
    while (n < 8192 && rate > 64000.0) {
        n *= 2;
        rate /= 2.0;
    }
    while (n > 128 && rate < 32000.0) {
        n /= 2;
        rate *= 2.0;
    }
    return n;
}

std::vector<double> detectionFunction(float const* data, int frames, int n, int hop) {
    FFT fft(n);
    std::vector<float> window(static_cast<size_t>(n)), frame(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        window[size_t(i)] = float(1.0 - std::cos(2.0 * M_PI * i / n));
    std::vector<double> previous(static_cast<size_t>(n / 2), 0.0), values;
    // A frame is taken only while it ends before the last sample, so data of n frames or fewer
    // gives no values and so no onsets.
    for (int start = 0; start < frames - n; start += hop) {
        for (int i = 0; i < n; ++i)
            frame[size_t(i)] = data[start + i] * window[size_t(i)];
        fft.realForward(frame.data());
        double low = frame[0];
        for (int i = 2; i < 20; ++i)
            low += double(frame[size_t(i)]) * frame[size_t(i)];
        // Spectral flux: only increases in each value pair's power since the previous frame are
        // summed (previous is indexed by pair), so decays never count.
        double rise = 0.0;
        for (int i = 20; i + 1 < n; i += 2) {
            double const power = double(frame[size_t(i)]) * frame[size_t(i)] +
                                 double(frame[size_t(i + 1)]) * frame[size_t(i + 1)];
            double& last = previous[size_t(i / 2)];
            if (power > last)
                rise += power - last;
            last = power;
        }
        // The low term is added at a thousandth of its weight, and the sum is scaled so that the
        // 0.0005 threshold in pickOnsets applies to it.
        values.push_back((std::fabs(low) * 0.001 + rise) * 1e-6);
    }
    return values;
}

std::vector<int> pickOnsets(std::vector<double> const& d) {
    std::vector<int> onsets;
    int const count = int(d.size());
    for (int t = 1; t + 1 < count; ++t) {
        double const v = d[size_t(t)];
        // A candidate must be a strict local maximum above an absolute floor.
        if (!(v > d[size_t(t - 1)] && v > d[size_t(t + 1)] && v > 0.0005))
            continue;
        bool louderBefore = false;
        // Index t - 1 is already smaller than v, so in effect only the value two hops back can
        // veto the peak.
        for (int k = std::max(0, t - 2); k < t; ++k)
            louderBefore |= std::fabs(d[size_t(k)]) > std::fabs(v);
        if (louderBefore)
            continue;
        // Walks back down the rising slope to its foot. For d = {0.0001, 0.0002, 0.002, 0.001} and
        // t = 2, m ends at 0, and 0.002 > 6 * 0.0001 keeps the onset.
        int m = t - 1;
        while (m > 0 && d[size_t(m - 1)] < d[size_t(m)])
            --m;
        if (!(v > 6.0 * d[size_t(m)]))
            continue;
        onsets.push_back(t);
        t += 2;  // the next two values belong to this attack
    }
    return onsets;
}

// Moves a rough onset to the sample within the following 2 * hop samples
// where the energy of first differences after it most exceeds the energy before.
int refine(float const* x, int frames, int position, int hop) {
    // Positions too near either end are returned unchanged, so the windows read below stay inside
    // the data.
    if (position < hop || position > frames - 2 - 3 * hop)
        return position;
    auto diff2 = [x](int i) {
        double const d = double(x[i + 1]) - x[i];
        return d * d;
    };
    double before = 0.0, after = 0.0;
    for (int i = position - hop; i < position; ++i)
        before += diff2(i);
    for (int i = position; i < position + hop; ++i)
        after += diff2(i);
    int best = position;
    double bestGain = after - before;
    // Both hop-long windows slide right one sample per step: each adds the difference entering it
    // and drops the one leaving, so every candidate costs constant work. Ties keep the earlier
    // position.
    for (int q = position + 1; q < position + 2 * hop; ++q) {
        before += diff2(q - 1) - diff2(q - 1 - hop);
        after += diff2(q + hop - 1) - diff2(q - 1);
        if (after - before > bestGain) {
            bestGain = after - before;
            best = q;
        }
    }
    return best;
}

}  // namespace

std::vector<int> findTransients(float const* data, int frames, float sampleRate) {
    if (data == nullptr || frames <= 0 || !(sampleRate > 0.0f))
        return {};
    int const n = frameSizeFor(sampleRate);
    int const hop = n / 2;
    std::vector<int> const onsets = pickOnsets(detectionFunction(data, frames, n, hop));
    if (onsets.empty())
        return {};
    std::vector<int> starts{0};
    for (int t : onsets) {
        // Onset t is a hop index. With n = 2048 (hop 1024), t = 5 gives a rough position of 5120 -
        // 512 = 4608, which refine may move up to 2047 samples later.
        int const position = refine(data, frames, t * hop - n / 4, hop);
        // A refined position at or before the previous start, or past the end, is dropped.
        if (position > starts.back() && position < frames)
            starts.push_back(position);
    }
    std::vector<int> slices;
    // For example, starts {0, 4608} in 10000 frames give {2, 0, 4608, 10000, -1}.
    slices.push_back(int(starts.size()));
    slices.insert(slices.end(), starts.begin(), starts.end());
    slices.push_back(frames);
    slices.push_back(-1);
    return slices;
}

}  // namespace tarvo
