// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/effects/rhythm/EffectGrainPitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/blocks/EffectMath.h"
#include "engine/dsp/effects/drive/DriveParams.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// One row per parameter. The rows follow the Index enum and the constructor's storage array, and a
// row with a null name ends the table.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectGrainPitch", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Delay", nullptr, 0, 0, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Sync", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "sec|beats", nullptr},
    {"Random Delay", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Feedback", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grain Size", "ms", 8, 0.6, 800, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Size", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Density", "x", 0, 0.5, 4, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Snap To Grid", nullptr, 0, 0, 7, 0, 1, Integer, StylePlain, "Off|4|4T|8|8T|16|16T|32", nullptr},
    {"Direction", nullptr, 0, 0, 3, 0, 1, Integer, StylePlain, "Forward|Reverse|Alt.|Random", nullptr},
    {"Pitch", "semi", -24, 0.5, 24, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"De-Glitch", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Alt. Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Random Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {"Alt. Pan", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Random Pan", "%", 0, 0, 200, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Low Cut", "Hz", 20, 0, 2000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Limiter", "s", 0.01, 1, 1, 0, 1, Normalized, StyleLogTime, nullptr, nullptr},
    {"Dry", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Wet", "dB", -100, 0.629960525, 12.04, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"Mix", "%", 0, 0.5, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table must hold kCount rows plus the terminator. A new parameter therefore needs the enum,
// this table and the storage array changed together.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectGrainPitch::kCount + 1);

// Cap on baseDelay_; updateDelay halves longer delays. Together with the drift margin it also sets
// the ring size in initAudio.
constexpr double MaxBaseSeconds = 4.0;
constexpr double DriftMarginSeconds = 1.0;
// After the input stops: the feedback (if any) rings for up to 8 s·Feedback,
// fades out over 2 s, and what the ring still holds plays out (5 s of ring
// plus a grain of up to 2.4 s at 40 bpm with Tempo Track).
constexpr double PlayOutSeconds = 7.5;
// FeedbackFadeSeconds and FeedbackRingSeconds feed setTailLength, and renderAudio uses them for
// the feedback fade in the tail.
constexpr double FeedbackFadeSeconds = 2.0;
constexpr double FeedbackRingSeconds = 8.0;
// Snap To Grid note values in quarter notes ("Off" first).
constexpr double GridQuarters[] = {0.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

// Wraps a read position by at most one ring length, so it expects p within one length of [0,
// frames). With frames 1000, 1003.5 gives 3.5 and −2 gives 998. Callers stay in that range: a tick
// moves at most 16 frames, and a start delay lies in 1 … maxDelay_.
inline double wrapFrames(double p, int frames) {
    if (p >= frames)
        p -= frames;
    else if (p < 0.0)
        p += frames;
    return p;
}

}  // namespace

// Reads by linear interpolation between frame i and i+1 and weights the result by the window on
// |phase|. For example, phase −1 gives w = 0, phase 0.5 gives 1 − 0.75 + 0.25 = 0.5, and phase 0
// gives 1. Each call moves the phase by phaseStep, so the grain lasts 2/phaseStep samples.
void EffectGrainPitch::Grain::tick(float const* ring, int frames, float& left, float& right) {
    // The clamp keeps i on the last real frame at most, whose right neighbour is the guard copy of
    // frame 0.
    int const i = std::min(int(position), frames - 1);
    float const f = float(position - i);
    float const* a = ring + 2 * i;  // the guard frame after the last makes a[2], a[3] valid
    float const x = std::fabs(phase);
    float const w = 1.0f - 3.0f * x * x + 2.0f * x * x * x;
    left += (a[0] + (a[2] - a[0]) * f) * w * gain[0];
    right += (a[1] + (a[3] - a[1]) * f) * w * gain[1];
    // A negative ratio walks backwards through the ring; wrapping covers both directions.
    position = wrapFrames(position + ratio, frames);
    phase += phaseStep;
    if (phase >= 1.0f)
        active = false;
}

EffectGrainPitch::EffectGrainPitch(Module* parent) : Effect(parent) {
    // The three common entries come first. Module and EffectMods have no member here, hence the
    // nulls, and the order must match kParams row for row.
    void* const storage[] = {nullptr,      &bypass,     nullptr,      &delay,   &sync,      &randomDelay,
                             &feedback,    &grainSize,  &tempoTrack,  &randomSize, &density, &snapToGrid,
                             &direction,   &pitch,      &deGlitch,    &altPitch, &randomPitch, &altPan,
                             &randomPan,   &lowCut,     &limiter,     &dry,     &wet,       &mix};
    initEffectParams(kParams, storage);
}

// Clamps the changed value, then recomputes only the derived state it touches. The dry and wet
// targets are refreshed on every call, and the ramps smooth the jump. As an example, dry
// 0.629960525 gives 4·0.25 = 1 (0 dB), and dry 1 gives 4 (+12.04 dB), before the mix share is
// applied.
void EffectGrainPitch::parameterChanged(int index) {
    keepInUnitRange(*this, index);
    if (index == kLowCut || index == kLimiter)
        setLowCutAndLimiter();
    if (index == kDelay || index == kSync)
        updateDelay();
    if (index == kFeedback)
        setTailLength();
    float wetMix = 0.0f;
    float const dryMix = equalPowerMixSquareLaw(wetMix, mix);
    dryGain_.target = float(4.0 * dry * dry * dry) * dryMix;
    wetGain_.target = float(4.0 * wet * wet * wet) * wetMix;
}

void EffectGrainPitch::setLowCutAndLimiter() {
    double const T = samplePeriod();
    // With T from samplePeriod(), lowCut 0 gives a 20 Hz corner (about 0.0026 at 48 kHz). lowCut 1
    // gives 2000 Hz (about 0.26). The coefficient never exceeds 1.
    lowCoef_ = float(std::min(1.0, 2.0 * std::numbers::pi * 20.0 * std::pow(100.0, lowCut) * T));
    // At limiter 1 this is e^(−T), a release that barely decays per sample; at 0 it is
    // e^(−e^6.7·T), about 0.983 at 48 kHz. The scaling below 0.01 pulls it to 0 at limiter 0, so
    // the peak then tracks each sample.
    double r = std::exp(-std::exp(6.7 - 6.7 * limiter) * T);
    if (limiter < 0.01)
        r *= 100.0 * limiter;
    release_ = float(r);
}

// Feedback 0 gives 7.5 s of tail. Feedback 0.5 gives 7.5 + 2 + 4 = 13.5 s, which is 648 000
// samples at 48 kHz.
void EffectGrainPitch::setTailLength() {
    double seconds = PlayOutSeconds;
    if (feedback > 0.0)
        seconds += FeedbackFadeSeconds + FeedbackRingSeconds * feedback;
    tailLength = int(seconds * sampleRate());
}

void EffectGrainPitch::updateDelay() {
    double const rate = sampleRate();
    // When synced, delay² scales four beats of samples; otherwise it scales 4 s. Without a context
    // the sync setting falls back to seconds.
    double const span = sync != 0 && context != nullptr ? 4.0 * context->samplesPerBeat : 4.0 * rate;
    double d = delay * delay * span;
    // Halving keeps a synced delay on a note value. For example, delay 1 at 40 bpm gives four
    // beats of 1.5 s = 6 s, which becomes 3 s.
    while (d > MaxBaseSeconds * rate)
        d *= 0.5;
    baseDelay_ = d;
}

// Must run before renderAudio, which does nothing while ring_ is empty. At 48 kHz maxDelay_ is 240
// 000 frames. The ring adds 1024 + 32·32 frames for the De-Glitch history plus one guard frame,
// and every grain, filter and limiter state starts from zero.
void EffectGrainPitch::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    setTailLength();
    EffectBus* owner = ownerBus();
    // Without an owning bus or host, random() returns 0 and every random term drops out.
    host_ = owner != nullptr ? owner->host() : nullptr;
    maxDelay_ = int((MaxBaseSeconds + DriftMarginSeconds) * rate);
    frames_ = maxDelay_ + CorrelationLength + CandidateLags * LagSpacing;
    ring_.assign(size_t(2 * (frames_ + 1)), 0.0f);
    write_ = 0;
    countdown_ = 0.0;
    altSign_ = 1;
    newest_ = -1;
    for (Grain& g : grains_)
        g.active = false;
    low_[0] = low_[1] = 0.0f;
    peak_ = 0.0f;
    setLowCutAndLimiter();
    updateDelay();
}

int EffectGrainPitch::activeGrains() const {
    int count = 0;
    for (Grain const& g : grains_)
        count += g.active ? 1 : 0;
    return count;
}

float EffectGrainPitch::random() { return host_ != nullptr ? randomUnipolar(*host_) : 0.0f; }

double EffectGrainPitch::deGlitchDelay(double delayFrames) const {
    // Mono history before the old grain's read point, and before every
    // candidate in one contiguous stretch (delays low + 1 … low + span), so
    // each comparison is a plain dot product.
    constexpr int Span = CorrelationLength + (CandidateLags - 1) * LagSpacing;
    float reference[CorrelationLength];
    float history[Span];
    int at = int(grains_[newest_].position);
    for (int j = 0; j < CorrelationLength; ++j) {
        at = at == 0 ? frames_ - 1 : at - 1;
        reference[j] = ring_[size_t(2 * at)] + ring_[size_t(2 * at + 1)];
    }
    long const whole = long(std::floor(delayFrames));
    long const low = whole - long(CandidateLags / 2) * LagSpacing;
    // history[k] is the frame k + 1 before the read point of delay low. Frame j before the read
    // point of delay low + c·32 is therefore history[c·32 + j], which is why x starts at that
    // offset.
    at = int(wrapFrames(double(write_ - low), frames_));
    for (int k = 0; k < Span; ++k) {
        at = at == 0 ? frames_ - 1 : at - 1;
        history[k] = ring_[size_t(2 * at)] + ring_[size_t(2 * at + 1)];
    }
    double best = delayFrames;
    float bestScore = -1e30f;
    for (int c = 0; c < CandidateLags; ++c) {
        long const candidate = low + long(c) * LagSpacing;
        if (candidate < 1 || candidate > maxDelay_)
            continue;
        float const* x = history + c * LagSpacing;
        float dot = 0.0f, energy = 1e-12f;
        for (int j = 0; j < CorrelationLength; ++j) {
            dot += x[j] * reference[j];
            energy += x[j] * x[j];
        }
        // Only the candidate's energy divides the score, because the reference energy is the same
        // for every candidate.
        float const score = dot / std::sqrt(energy);
        if (score > bestScore) {
            bestScore = score;
            best = double(candidate) + (delayFrames - double(whole));
        }
    }
    return best;
}

// Called when countdown_ reaches zero. It schedules the next call first and only then looks for a
// free slot, so a full pool skips the grain but keeps the rhythm.
void EffectGrainPitch::nextGrain() {
    double const rate = sampleRate();
    double const d = 4.0 * density * density;
    if (d <= 0.0001) {
        countdown_ += 0.01 * rate;  // look again in 10 ms
        return;
    }
    // grainSize 0 gives 8 ms, 0.6 about 127 ms and 1 about 800 ms. With Tempo Track at 60 bpm the
    // length doubles.
    double length = 0.008 * rate * std::exp(4.60517 * grainSize);
    if (tempoTrack != 0 && context != nullptr && context->tempo > 0.0)
        length *= 120.0 / context->tempo;
    // At density 0.5, d is 1 and grains start half a length apart, the overlap at which the
    // windows sum to 1.
    double interval = length * 0.5 / d;
    // At Random Size 100 % the factor spans about 0.25 … 4. It varies the length at high density
    // and the interval otherwise.
    double const sizeFactor = std::exp(randomSize * (2.77258 * random() - 1.38629));
    if (d > 0.95)
        length *= sizeFactor;
    else
        interval *= sizeFactor;
    int const grid = std::clamp(snapToGrid, 0, 7);
    if (grid > 0 && context != nullptr && context->beatsPerSample > 0.0) {
        double const g = GridQuarters[grid];
        double const next = songPosition_ + interval * context->beatsPerSample - context->barStart;
        // Rounds the planned start, measured from the bar start, up to the next grid line; the
        // 1e-9 keeps a start that sits exactly on a line from moving a whole step. For example,
        // 1.1 + 0.3 = 1.4 on an eighth grid (0.5) becomes 1.5.
        double const line = std::ceil(next / g - 1e-9) * g + context->barStart;
        interval = std::max(1.0, (line - songPosition_) / context->beatsPerSample);
    }
    // countdown_ is at or below zero here. Its magnitude is how late this grain starts, and the
    // phase below is advanced by that much to keep sub-sample timing.
    double const overshoot = -countdown_;
    countdown_ += interval;

    int slot = -1;
    for (int i = 0; i < MaxGrains && slot < 0; ++i)
        if (!grains_[i].active)
            slot = i;
    if (slot < 0)
        return;

    float amplitude = 0.5f;
    // The amplitude is 0.5 up to d = 1 and falls to 0.275 at d = 4; both pieces give 0.5 at d = 1.
    if (d > 1.0)
        amplitude = float(0.575 - 0.075 * d);
    double p = (2.0 * altPan - 1.0) * altSign_ + 4.0 * randomPan * randomPan * (2.0 * random() - 1.0);
    p = std::clamp(p, -1.0, 1.0);
    double const octaves =
        altPitch * altPitch * altSign_ + randomPitch * randomPitch * (2.0 * random() - 1.0) + 4.0 * pitch - 2.0;
    double ratio = std::exp2(octaves);
    switch (direction) {
        case 1: ratio = -ratio; break;
        case 2: ratio *= altSign_; break;
        case 3: ratio = random() < 0.5f ? -ratio : ratio; break;
        default: break;
    }
    // Flipped only after pan, pitch and direction have used it, so all three alternate together
    // from grain to grain.
    altSign_ = -altSign_;

    // The delay moves by (1 - ratio) frames per sample: keep the whole grain
    // inside 1 ... maxDelay_, shortening it when its drift alone is too long.
    double const lo = 1.0, hi = double(maxDelay_);
    double const slope = 1.0 - ratio;
    // For example, ratio −16 gives slope 17; at 48 kHz the span is 239 999 frames, so length is
    // cut to about 14 118 samples. The floor of 2 keeps phaseStep at or below 1.
    if (std::fabs(slope) * length > hi - lo)
        length = (hi - lo) / std::fabs(slope);
    length = std::max(length, 2.0);
    double const drift = slope * length;
    // Subtracting half the drift centres the grain's changing delay on its target. Because |drift|
    // is at most hi − lo after the cut above, a single shift brings both ends inside the range.
    double start = baseDelay_ * (1.0 - random() * randomDelay) - 0.5 * drift;
    double const low = std::min(start, start + drift), high = std::max(start, start + drift);
    if (low < lo)
        start += lo - low;
    else if (high > hi)
        start -= high - hi;
    if (deGlitch != 0 && newest_ >= 0 && grains_[newest_].active) {
        double const moved = deGlitchDelay(start);
        // The matched start is taken only if its whole drift still stays inside the ring's reach.
        if (std::min(moved, moved + drift) >= lo && std::max(moved, moved + drift) <= hi)
            start = moved;
    }

    Grain& g = grains_[slot];
    g.active = true;
    g.ratio = ratio;
    g.position = wrapFrames(double(write_) - start, frames_);
    g.phaseStep = float(2.0 / length);
    // phaseStep = 2/length carries the phase from −1 to 1 in length samples.
    g.phase = -1.0f + float(overshoot) * g.phaseStep;
    // The pan law gives 1 ± p + 0.2929p². At p = 0 both sides are 1, so each channel gets 0.5 at
    // unit amplitude. At p = 1 the sides are 2.2929 and 0.2929.
    g.gain[0] = amplitude * float(1.0 + p + 0.2929 * p * p);
    g.gain[1] = amplitude * float(1.0 - p + 0.2929 * p * p);
    newest_ = slot;
}

void EffectGrainPitch::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle)
        return;
    if (ring_.empty())
        return;  // not set up for audio yet
    dryGain_.beginBlock(rampRate, firstBlock());
    wetGain_.beginBlock(rampRate, firstBlock());
    // Runs every block so that a synced delay follows tempo changes.
    updateDelay();
    double const beatsPerSample = context != nullptr ? context->beatsPerSample : 0.0;
    double const songStart = context != nullptr ? context->songPosition : 0.0;
    // In the tail the feedback fades out in time for the ring to play out.
    float fb = float(feedback);
    if (block == Block::Tail) {
        double const rate = sampleRate();
        // The feedback scale is 1 until 7.5 s + 2 s of tail remain, then falls linearly to 0 at
        // 7.5 s. For example, 8.5 s left gives 0.5.
        fb *= float(std::clamp((double(tailCountdown) - PlayOutSeconds * rate) / (FeedbackFadeSeconds * rate), 0.0, 1.0));
    }
    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float* ring = ring_.data();
    for (int i = 0; i < n; ++i) {
        // A loop, so that countdown_ is positive before this sample is rendered; each grain sees
        // the song position of the sample it starts on.
        while (countdown_ <= 0.0) {
            songPosition_ = songStart + i * beatsPerSample;
            nextGrain();
        }
        countdown_ -= 1.0;
        float wl = 0.0f, wr = 0.0f;
        for (Grain& g : grains_)
            if (g.active)
                g.tick(ring, frames_, wl, wr);
        float const f[2] = {wl * fb, wr * fb};
        float hp[2];
        for (int c = 0; c < 2; ++c) {
            // The one-pole low-pass is subtracted from the feedback signal, so only content above
            // Low Cut returns to the ring.
            low_[c] += lowCoef_ * (f[c] - low_[c]);
            hp[c] = f[c] - low_[c];
        }
        peak_ = std::max(std::max(std::fabs(hp[0]), std::fabs(hp[1])), peak_ * release_);
        float const limit = peak_ > 1.0f ? 1.0f / peak_ : 1.0f;
        // The ring is written from the input before left[i] is overwritten with the output below;
        // the two steps must stay in that order.
        ring[2 * write_] = left[i] + hp[0] * limit;
        ring[2 * write_ + 1] = right[i] + hp[1] * limit;
        // Frame 0 is mirrored into the guard frame so that tick's interpolation past the last
        // frame reads it.
        if (write_ == 0) {
            ring[2 * frames_] = ring[0];
            ring[2 * frames_ + 1] = ring[1];
        }
        write_ = write_ + 1 == frames_ ? 0 : write_ + 1;
        float const dg = dryGain_.next(), wg = wetGain_.next();
        left[i] = left[i] * dg + wl * wg;
        right[i] = right[i] * dg + wr * wg;
    }
    // Near-zero filter and peak states are snapped to 0 to keep them out of denormals during
    // silence.
    for (int c = 0; c < 2; ++c)
        if (std::fabs(low_[c]) < 1e-15f)
            low_[c] = 0.0f;
    if (peak_ < 1e-15f)
        peak_ = 0.0f;
    // Both channels are marked active, since grains and feedback can sound after the input goes
    // silent.
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
