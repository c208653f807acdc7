/*
 * Stretches a sample's duration by windowed analysis and overlap-add resynthesis. pull starts the
 * vocoder on its first call after init, then renders one hop of 512 output frames at a time.
 * renderFrame advances a fractional position by the speed and calls nextSpec once per whole step.
 * nextSpec reads a hop of input, reanalyses the 2048-frame input window into magnitudes and phase
 * changes, and detects transients. renderFrame then rebuilds a spectrum, inverts it and
 * overlap-adds it. scratch_, envelope_ and read_ are shared by both channels and used by one
 * channel at a time.
 */
#include "engine/dsp/filters/osc/PhaseVoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarvo {
namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// The polynomial arctangent: (0.1919·r² − 0.9724)·r + π/4 or 3π/4. A silent
// bin (re = im = 0) would make r = 0/0: it gets phase 0.
float fastAtan2(float im, float re) {
    // Both branches fold the angle through a ratio r in −1…1. The denominators re + a and a − re
    // are positive unless the bin is silent. For example, re = 0 and im = 1 give r = −1 and θ =
    // π/4 + 0.7805 ≈ 1.566, close to π/2.
    float const a = std::fabs(im);
    if (a == 0.0f && re == 0.0f)
        return 0.0f;
    float theta;
    if (re >= 0.0f) {
        float const r = (re - a) / (re + a);
        theta = Pi / 4.0f + (0.1919f * r * r - 0.9724f) * r;
    } else {
        float const r = (re + a) / (a - re);
        theta = 3.0f * Pi / 4.0f + (0.1919f * r * r - 0.9724f) * r;
    }
    // The angle is mirrored for negative imaginary parts, so results cover −π…π.
    return im < 0.0f ? -theta : theta;
}

// Subtracts the nearest whole turn, leaving −π…π: for 7, 7/2π ≈ 1.11 rounds to 1, leaving about
// 0.717.
float wrapPi(float x) { return x - 2.0f * Pi * std::nearbyint(x / (2.0f * Pi)); }

}  // namespace

PhaseVocShared::PhaseVocShared() {
    for (int k = 0; k < Size; ++k)
        window[k] = 0.408f * (1.0f - std::cos(2.0f * Pi * float(k) / float(Size)));
    // For each k, sums the squared window at k, k+512, … up to 2047: this frame's own weight plus
    // those of earlier frames that would overlap there. Below 512 four terms add; from 1536 on
    // only one does, and later frames bring the rest.
    for (int k = 0; k < Size; ++k) {
        float sum = 0.0f;
        for (int j = k; j < Size; j += PhaseVoc::Hop)
            sum += window[j] * window[j];
        firstWeight[k] = sum;
    }
}

void PhaseVoc::setFreeze(bool enabled, float decay, float damping) {
    freezeEnabled_ = enabled;
    freezeDecay_ = decay;
    freezeDamping_ = damping;
}

void PhaseVoc::init(PhaseVocShared* shared, PhaseVocInput* input, int channels) {
    shared_ = shared;
    input_ = input;
    channels_ = std::clamp(channels, 1, 2);
    first_ = true;
    frozen_ = ended_ = transient_ = false;
    position_ = fluxLevel_ = 0.0f;
    dry_ = 0;
    // Equal read and valid counts make the first pull render a hop at once, and pending_ defers
    // reading the input to that pull.
    outRead_ = outValid_ = Hop;
    pending_ = true;
}

void PhaseVoc::start() {
    pending_ = false;
    for (int c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        // Clears input, phases, ola and output, so a short first read leaves zeros behind it and
        // the first delta equals the phase itself.
        std::memset(&ch, 0, sizeof ch);
    }
    // The first frame: whatever the voice has, the rest silence.
    int got = 0;
    while (got < Size) {
        int frames = std::min(Hop, Size - got);
        input_->phaseVocInput(read_, frames);
        // A count outside 0…Hop reported by the input is clamped, so read_ (Hop frames of up to
        // two channels) is never overrun.
        frames = std::clamp(frames, 0, Hop);
        if (frames == 0)
            break;
        for (int c = 0; c < channels_; ++c)
            for (int i = 0; i < frames; ++i)
                channel_[c].input[got + i] = read_[i * channels_ + c];
        got += frames;
    }
    for (int c = 0; c < channels_; ++c) {
        analyse(channel_[c]);
        // Synthesis starts from the analysis phase of the first frame.
        std::copy(channel_[c].phase, channel_[c].phase + Bins, channel_[c].synth);
    }
}

void PhaseVoc::analyse(Channel& c) {
    float* x = scratch_;
    for (int k = 0; k < Size; ++k)
        x[k] = c.input[k] * shared_->window[k];
    shared_->fft.realForward(x);
    for (int b = 0; b < Bins; ++b) {
        // realForward packs DC in x[0] and Nyquist in x[1] (both real), and bin b as x[2b],
        // x[2b+1].
        float const re = b == 0 ? x[0] : b == Bins - 1 ? x[1] : x[2 * b];
        float const im = b == 0 || b == Bins - 1 ? 0.0f : x[2 * b + 1];
        float const phase = fastAtan2(im, re);
        // prevMag keeps the previous frame for the flux, the transient test, the phase-reset test
        // and the slow-speed interpolation.
        c.prevMag[b] = c.mag[b];
        c.mag[b] = std::sqrt(re * re + im * im);
        c.delta[b] = wrapPi(phase - c.phase[b]);
        c.phase[b] = phase;
    }
}

void PhaseVoc::nextSpec() {
    int frames = Hop;
    input_->phaseVocInput(read_, frames);
    frames = std::clamp(frames, 0, Hop);
    // dry_ counts consecutive hops with no input; any delivered frame resets it.
    dry_ = frames == 0 ? dry_ + 1 : 0;
    // The flux sums |mag − prevMag| over all bins of all channels, starting from 1.
    float flux = 1.0f;
    for (int c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        // Slides the window by one hop; frames the input did not deliver become zeros.
        std::memmove(ch.input, ch.input + Hop, sizeof(float) * (Size - Hop));
        float* tail = ch.input + (Size - Hop);
        for (int i = 0; i < Hop; ++i)
            tail[i] = i < frames ? read_[i * channels_ + c] : 0.0f;
        analyse(ch);
        for (int b = 0; b < Bins; ++b)
            flux += std::fabs(ch.mag[b] - ch.prevMag[b]);
        // The shift rewrites mag in place, after it has entered the flux.
        if (formant_ != 1.0f)
            formantShift(ch.mag);
    }
    // A transient is a flux above 1.282 times its running level and above 10. The level follows
    // with factor 0.2, so a level of 0 and a flux of 50 give a level of 10.
    transient_ = flux > 1.282f * fluxLevel_ && flux > 10.0f;
    fluxLevel_ += 0.2f * (flux - fluxLevel_);
    // A short read means the input ran out; freezing then starts once.
    if (frames < Hop && freezeEnabled_ && !frozen_)
        startFreeze();
}

void PhaseVoc::startFreeze() {
    frozen_ = true;
    // Decay within (0, 1]: ln 0 and logs of negatives never arise, and the
    // per-frame factor stays within 0…1, so the tail always fades.
    float const d = std::clamp(freezeDecay_, 0.0f, 1.0f);
    float const decay = std::max(d * d * d, 1e-30f);
    // Turns the setting into a per-frame factor: 0.5 gives d³ = 0.125, ln ≈ −2.08, ×0.034 → 0.929.
    // A setting of 0 reaches ln 1e-30 ≈ −69 and clamps to 0. From here on the two fields hold
    // per-frame factors, not the setFreeze values.
    freezeDecay_ = std::clamp(std::log(decay) * 0.034f + 1.0f, 0.0f, 1.0f);
    float const damping = freezeDamping_;
    // A damping of 0 gives 0.996. renderFrame raises this to the power of the bin, so higher bins
    // fade faster.
    freezeDamping_ = damping >= 1.0f ? 1.0f : std::clamp(1.0f - 0.004f * (1.0f - damping) * (1.0f - damping), 0.0f, 1.0f);
}

void PhaseVoc::formantShift(float* mag) {
    // Spectral envelope: k·|X_k| smoothed down then up the bins.
    float y = 0.0f;
    // Runs a backward then a forward one-pole pass (coefficient 0.27) over k·mag, leaving the
    // Nyquist bin out. The forward pass starts from the backward pass's last value.
    for (int k = Bins - 2; k >= 0; --k) {
        y += 0.27f * (float(k) * mag[k] - y);
        envelope_[k] = y;
    }
    for (int k = 0; k < Bins - 1; ++k) {
        y += 0.27f * (envelope_[k] - y);
        envelope_[k] = y;
    }
    float const factor = std::clamp(formant_, 1.0f / 16.0f, 16.0f);
    // Starting at half a bin, source is k·factor rounded. Factor 2 puts bin 10 at 20.5, source 20,
    // so bin 10 is scaled by envelope_[20]/envelope_[10]. With the factor at most 16, the position
    // stays below 2³⁰.
    uint32_t position = 1u << 15;  // 0.5 in 16.16
    uint32_t const step = uint32_t(factor * 65536.0f);
    float ratio = 1.0f;
    constexpr float Floor = 1e-20f;
    for (int k = 0; k < Bins - 1; ++k, position += step) {
        uint32_t const source = position >> 16;
        if (source < uint32_t(Bins - 1))
            ratio = envelope_[k] > Floor ? envelope_[source] / envelope_[k] : 1.0f;
        mag[k] *= ratio;  // beyond bin 1023 the last ratio holds
    }
}

bool PhaseVoc::renderFrame() {
    // start already analysed the first frame, so position advances only from the second frame on.
    // A speed of 0 never reads, and a speed of 16 reads 16 hops per frame. The loop stops once
    // nextSpec freezes.
    if (!first_ && !frozen_) {
        position_ += speed_;
        while (position_ >= 1.0f && !frozen_) {
            nextSpec();
            position_ -= 1.0f;
        }
    }
    // This check comes before synthesis, so the hop of the eighth dry read is not rendered.
    if (dry_ >= DryFramesToEnd) {
        ended_ = true;
        return false;
    }
    if (first_) {
        // The first frame skips the FFT: input weighted by firstWeight goes straight into ola.
        for (int c = 0; c < channels_; ++c)
            for (int k = 0; k < Size; ++k)
                channel_[c].ola[k] += channel_[c].input[k] * shared_->firstWeight[k];
        first_ = false;
    } else {
        // Below speed 1 the threshold grows: smoothing 0.2 at speed 0.5 gives 0.2 × 2 = 0.4. A
        // transient forces 0.1 for this frame only, and transient_ is cleared even if several hops
        // were read.
        float threshold = smoothing_ * (speed_ < 1.0f ? 3.0f - 2.0f * speed_ : 1.0f);
        if (transient_)
            threshold = 0.1f;
        transient_ = false;
        float const fraction = position_;
        float loudest = 0.0f;
        for (int c = 0; c < channels_; ++c) {
            Channel& ch = channel_[c];
            float* x = scratch_;
            float fade = freezeDecay_;
            for (int b = 0; b < Bins; ++b) {
                float m;
                // While frozen, bin b is multiplied by decay·damping^b each frame (damping 0.996
                // at bin 100 gives about 0.67×decay) and keeps turning by its last delta.
                if (frozen_) {
                    ch.mag[b] *= fade;
                    fade *= freezeDamping_;
                    m = ch.mag[b];
                    ch.synth[b] = wrapPi(ch.synth[b] + ch.delta[b]);
                } else {
                    // Below speed 0.3 the magnitude is interpolated by the fractional position
                    // left over.
                    m = speed_ < 0.3f ? ch.prevMag[b] + (ch.mag[b] - ch.prevMag[b]) * fraction : ch.mag[b];
                    // A magnitude change larger than threshold times the new magnitude resets the
                    // phase to the analysis phase; otherwise the phase advances by the hop's phase
                    // change.
                    if (std::fabs(ch.mag[b] - ch.prevMag[b]) > threshold * ch.mag[b])
                        ch.synth[b] = ch.phase[b];
                    else
                        ch.synth[b] = wrapPi(ch.synth[b] + ch.delta[b]);
                }
                loudest = std::max(loudest, m);
                float const re = m * std::cos(ch.synth[b]), im = m * std::sin(ch.synth[b]);
                // Repacked in realForward's layout; the imaginary parts of DC and Nyquist are
                // dropped.
                if (b == 0)
                    x[0] = re;
                else if (b == Bins - 1)
                    x[1] = re;
                else {
                    x[2 * b] = re;
                    x[2 * b + 1] = im;
                }
            }
            shared_->fft.realInverse(x);
            for (int k = 0; k < Size; ++k)
                ch.ola[k] += x[k] * shared_->window[k];
        }
        // loudest spans both channels, and a frame that ends here never reaches out.
        if (frozen_ && loudest < SilentMagnitude) {
            ended_ = true;
            return false;
        }
    }
    for (int c = 0; c < channels_; ++c) {
        Channel& ch = channel_[c];
        // The oldest hop of ola is complete and goes to out; the rest shifts down and the tail is
        // zeroed for the next frame.
        std::copy(ch.ola, ch.ola + Hop, ch.out);
        std::memmove(ch.ola, ch.ola + Hop, sizeof(float) * (Size - Hop));
        std::fill(ch.ola + (Size - Hop), ch.ola + Size, 0.0f);
    }
    return true;
}

int PhaseVoc::pull(float** out, int n) {
    if (pending_)
        start();
    int done = 0;
    while (done < n) {
        // Frames still buffered from the current hop are delivered even after ended_ is set.
        if (outRead_ >= outValid_) {
            if (ended_ || !renderFrame())
                break;
            outRead_ = 0;
            outValid_ = Hop;
        }
        // Partial hops carry over between calls: n = 700 takes 512 from one hop and 188 from the
        // next, leaving 324 in out.
        int const take = std::min(n - done, outValid_ - outRead_);
        for (int c = 0; c < channels_; ++c)
            std::copy(channel_[c].out + outRead_, channel_[c].out + outRead_ + take, out[c] + done);
        outRead_ += take;
        done += take;
    }
    return done;
}

}  // namespace tarvo
