// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dsp/effects/rhythm/EffectBeatCutter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/dsp/EffectHost.h"
#include "engine/dsp/effects/drive/DriveParams.h"
#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

// "Beat Mask": one decimal digit per beat (leftmost is beat 0); bit 0 of a
// digit allows gating, bit 1 repeats, bit 2 reverses and re-pitching.
// The "Can ..." values are probabilities of the action per slice.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "EffectBeatCutter", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"EffectMods", nullptr, 0, 0, 0, Effect::ModulatorListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Grid", nullptr, 0, 6, 8, 0, 1, Integer, StylePlain, "2|2T|4|4T|8|8T|16|16T|32", nullptr},
    {"Swing", "%", -200, 0.5, 200, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grid Per Beat", nullptr, 1, 4, 8, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Beat Mask", nullptr, 0, 77777777, 77777777, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Can Gate", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Length", "%", 0, 0.7, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Depth", "%", 0, 1, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Gate Filter", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Filter Random", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Can Repeat", "%", 0, 0.25, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Can Reverse", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Reverse Offset", "beats", 0, 0.1, 1, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Can Repitch", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Smooth", "ms", 0, 0.25, 10, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// kParams holds one entry per Index plus the null terminator; the constructor's storage array must
// keep the same order.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == EffectBeatCutter::kCount + 1);

constexpr double RecordSeconds = 3.0;
constexpr double GridQuarters[] = {2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

// Integer % keeps the sign of i, so negative results are shifted up: wrap(-2, 10) is 8.
inline int64_t wrap(int64_t i, int64_t size) {
    i %= size;
    return i < 0 ? i + size : i;
}

}  // namespace

EffectBeatCutter::EffectBeatCutter(Module* parent) : Effect(parent) {
    void* const storage[] = {nullptr,      &bypass,    nullptr,     &grid,          &swing,
                             &gridPerBeat, &beatMask,  &canGate,    &gateLength,    &gateDepth,
                             &gateFilter,  &filterRandom, &canRepeat, &canReverse, &reverseOffset,
                             &canRepitch,  &smooth,    &mix};
    initEffectParams(kParams, storage);
    // Decodes the default mask so masks_ is valid before any change arrives. 77777777 gives every
    // beat 7, which allows all actions.
    parameterChanged(kBeatMask);
}

void EffectBeatCutter::parameterChanged(int index) {
    Param const& p = getParameterList()[index];
    if (p.type == Param::Normalized)
        keepInUnitRange(*this, index);
    if (index == kSmooth)
        setFadeRate();
    if (index == kBeatMask) {
        // Eight decimal digits, the leftmost (ten millions) for beat 0; each
        // modulo 8 into a 3-bit field (beat b in bits 3b … 3b + 2).
        int64_t v = std::clamp<int64_t>(beatMask, 0, 99999999);
        int masks = 0;
        for (int b = 7; b >= 0; --b) {
            // A digit of 8 or 9 wraps to 0 or 1: 98000000 gives beat 0 the mask 1 and beat 1 the
            // mask 0.
            masks |= int((v % 10) % 8) << (3 * b);
            v /= 10;
        }
        masks_ = masks;
    }
    mix_.target = float(mix);
}

void EffectBeatCutter::setFadeRate() {
    // Smooth spans 0..10 ms over 0..1: the default 0.25 at 48 kHz gives 120 + 1 = 121 samples. The
    // +1 keeps fade_ at least 1, which renderAudio divides by.
    fade_ = int(double(sampleRate()) * smooth * 0.01) + 1;
}

void EffectBeatCutter::initAudio(Context* newContext) {
    Effect::initAudio(newContext);
    double const rate = sampleRate();
    tailLength = int(RecordSeconds * rate);
    EffectBus* owner = ownerBus();
    host_ = owner != nullptr ? owner->host() : nullptr;
    size_ = 2 * int64_t(RecordSeconds * rate);
    ring_.assign(size_t(size_ + 2), 0.0f);
    write_ = 0;
    lastSliced_ = -1e300;
    sliceCount_ = 0;
    reference_ = 0.0;
    setFadeRate();
    resetStates();
}

void EffectBeatCutter::resetStates() {
    current_ = State{};
    // The head points at the slot the next sample's frame is written to, so playback starts on
    // live input with no lag.
    current_.read = wrap(write_ - 2, size_);
    previous_ = current_;
    fadeCounter_ = 0.0f;
    gateClosed_ = true;
    gated_ = false;
    repeats_ = 0;
    sliceStart_ = current_.read;
}

uint32_t EffectBeatCutter::random31() {
    // With a host, its generator is shared and masked to 31 bits. Otherwise an xorshift step (13,
    // 17, 5) runs from the fixed seed and is shifted right once to fit 31 bits.
    if (host_ != nullptr)
        return host_->nextRandom() & 0x7FFFFFFFu;
    uint32_t x = ownRandom_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ownRandom_ = x;
    return x >> 1;
}

// Swing sets the first step of each pair and the second takes the rest of 2s. Swing 0.5 gives s
// and s; 1 gives 5s/3 and s/3; 0 gives s/3 and 5s/3.
double EffectBeatCutter::stepQuarters(int64_t k) const {
    double const s = GridQuarters[std::clamp(int(grid), 0, 8)];
    double const first = s * (1.0 + 4.0 * swing) / 3.0;
    return k % 2 == 0 ? first : 2.0 * s - first;
}

// Steps come in pairs of 2s quarter notes, and p lies in step 2h or 2h + 1 of pair h. Example: s =
// 0.25, swing 0.5, p = 0.6 gives h = 1 and q = 0.1 < 0.25, so next = 3 and the step spans
// 0.5..0.75.
EffectBeatCutter::GridPoint EffectBeatCutter::gridAt(double p) const {
    double const s = GridQuarters[std::clamp(int(grid), 0, 8)];
    double const pair = 2.0 * s;
    double const first = s * (1.0 + 4.0 * swing) / 3.0;
    double const h = std::floor(p / pair);
    double const q = p - h * pair;
    GridPoint g;
    if (q < first) {
        g.next = 2 * int64_t(h) + 1;
        g.stepStart = h * pair;
        g.stepEnd = h * pair + first;
    } else {
        g.next = 2 * int64_t(h) + 2;
        g.stepStart = h * pair + first;
        g.stepEnd = (h + 1.0) * pair;
    }
    return g;
}

double EffectBeatCutter::referencePosition(double songPosition) {
    if (context == nullptr)
        return reference_;
    // The script's bar start counts only once the song has reached it. Otherwise the host's bar
    // start is used while playing; when neither applies, the last value is kept.
    if (context->scriptBarStart >= 0.0 && context->scriptBarStart <= songPosition)
        reference_ = context->scriptBarStart;
    else if (context->playing)
        reference_ = context->barStart;
    return reference_;
}

int64_t EffectBeatCutter::ageOf(int64_t read) const { return wrap(read - write_, size_); }

void EffectBeatCutter::startFade() {
    // The outgoing head keeps rendering from previous_ during the crossfade. The new state starts
    // unfiltered at unity gain with cleared filter states.
    previous_ = current_;
    fadeCounter_ = 1.0f;
    current_.gain = 1.0f;
    current_.depth = float(gateDepth);
    current_.filter = false;
    current_.highPass = false;
    current_.coef = 1.0f;
    for (int c = 0; c < 2; ++c)
        current_.s1[c] = current_.s2[c] = 0.0f;
}

void EffectBeatCutter::nextSlice(int64_t k) {
    ++sliceCount_;
    startFade();
    gateClosed_ = false;
    gated_ = false;
    // Called before this sample's input is written: that frame goes here.
    int64_t const newest = wrap(write_ - 2, size_);
    current_.read = newest;
    current_.step = 2;
    // Bypassed, the step still counts as a slice, but the head stays on the newest frame and no
    // random draw is made.
    if (isBypassed()) {
        repeats_ = 0;
        return;
    }
    // One draw decides every action: bits 0..7 gate, 3..10 repeat, 5..12 reverse and 7..14
    // re-pitch; bit 7 also picks the speed.
    uint32_t const r = random31();
    int const perBeat = std::clamp(int(gridPerBeat), 1, 8);
    int const d = beatDigit(int((k / perBeat) % 8));
    double const spb = context != nullptr ? context->samplesPerBeat : 22050.0;
    int allowed = d;
    // Only gating is allowed on a beat's first step (with two or more steps per beat), and once
    // tailCountdown is more than one beat's samples below tailLength.
    if ((k % perBeat == 0 && perBeat >= 2) || tailCountdown < tailLength - int(spb))
        allowed = d & 1;
    int64_t const slice = int64_t(stepQuarters(k) * spb) + 1;  // samples
    int64_t const room = size_ - 4;                              // floats a read may lag behind

    // canGate is compared with one of 256 levels: 1 always gates and 0 never does.
    if ((allowed & 1) && canGate > double(r & 255u) / 256.0) {
        gated_ = true;
        double const v = double(random31()) / 2147483648.0;
        // Filter Random spreads u from gateFilter towards 1 - gateFilter. At gateFilter 0.5 the
        // spread is 0, so u stays 0.5, a low-pass.
        double const u = gateFilter + filterRandom * v * (1.0 - 2.0 * gateFilter);
        double const T = samplePeriod();
        current_.highPass = u > 0.5;
        double const w = current_.highPass ? std::exp(12.0 * (u - 0.21)) * T : std::exp(12.0 * (u + 0.34)) * T;
        // A w above 0.25 leaves coef at 1. At 48 kHz, u = 0.5 gives w ≈ exp(10.08) / 48000 ≈
        // 0.497, so coef is 1.
        current_.coef = w > 0.25 ? 1.0f : float((2.0 * std::numbers::pi - 9.8 * w) * w);
        current_.filter = true;
    }
    bool repeated = false, reversed = false;
    if (allowed & 2) {
        // A repeat whose start would reach audio older than the recording
        // within the slice (half speed included) plays on from the newest frame.
        int64_t const age = wrap(sliceStart_ - newest, size_);
        if (canRepeat > double((r >> 3) & 255u) / 256.0 && age + 3 * slice <= room) {
            current_.read = wrap(sliceStart_ - (repeats_ % 2 == 1 ? 1 : 0), size_);
            ++repeats_;
            repeated = true;
        } else {
            sliceStart_ = newest;
            repeats_ = 0;
        }
    }
    if (allowed & 4) {
        if (canReverse > double((r >> 5) & 255u) / 256.0) {
            // Reverse Offset is in beats, doubled into floats. The head starts that much older and
            // steps towards older frames.
            int64_t const offset = 2 * int64_t(reverseOffset * spb);
            int64_t const age = wrap(current_.read - newest, size_);
            // Backwards the read head falls behind by two frames a sample.
            if (age + offset + 4 * slice <= room) {
                current_.step = -2;
                current_.read = wrap(current_.read + offset, size_);
                reversed = true;
            }
        }
        if (canRepitch > double((r >> 7) & 255u) / 256.0)
            current_.step = ((r >> 7) & 1u) != 0 && (repeated || reversed) ? 4 : 1;
    }
}

void EffectBeatCutter::render(State& s, float& left, float& right) {
    // A head that would leave the recording goes on from the newest frame.
    if (ageOf(s.read) > size_ - 4) {
        s.read = write_;
        s.step = 2;
    }
    float const x[2] = {ring_[size_t(s.read)], ring_[size_t(s.read + 1)]};
    s.read = wrap(s.read - s.step, size_);
    float y[2];
    for (int c = 0; c < 2; ++c) {
        float const in = s.gain * x[c];
        float filtered = in;
        if (s.filter) {
            // Two integrators: s1 and s2 accumulate through coef, s2 is the low-pass output and hp
            // is what remains; the 1e-8 bias keeps s1 from settling into denormals.
            float const hp = in - s.s1[c] - s.s2[c];
            s.s1[c] += s.coef * hp + 1e-8f;
            s.s2[c] += s.coef * s.s1[c];
            filtered = s.highPass ? hp : s.s2[c];
        }
        // depth blends from the raw frame to the gained, filtered one. At depth 0.7, a closed
        // gated slice (gain 0, filter off) keeps 30% of the recording.
        y[c] = x[c] + s.depth * (filtered - x[c]);
    }
    left = y[0];
    right = y[1];
}

void EffectBeatCutter::renderAudio(Bus* bus, int n) {
    Block const block = openBlock(bus, n);
    if (block == Block::Idle || ring_.empty())
        return;
    if (firstBlock())
        resetStates();
    mix_.beginBlock(rampRate, firstBlock());
    double const songPosition = context != nullptr ? context->songPosition : 0.0;
    double const spb = context != nullptr ? context->samplesPerBeat : 22050.0;
    double const bps = context != nullptr ? context->beatsPerSample : 1.0 / 22050.0;
    double const ref = referencePosition(songPosition);
    double const origin = songPosition < ref ? 0.0 : ref;
    double const p0 = songPosition - origin;
    double const F = double(fade_);

    GridPoint g = gridAt(p0);
    double end = (g.stepEnd - p0) * spb;  // samples from the block start
    double const position = (p0 - g.stepStart) / (g.stepEnd - g.stepStart);
    // Closing is checked once per block. The gate must be open, the step past Gate Length and no
    // fade running, with more than 2F samples left, so this fade ends before the next slice's fade
    // starts.
    if (!gateClosed_ && F < end - F && position > gateLength && fadeCounter_ <= 0.0f) {
        startFade();
        gateClosed_ = true;
        if (isBypassed()) {
            current_.read = wrap(write_ - 2, size_);
            current_.step = 2;
            repeats_ = 0;
        } else {
            (void)random31();
            // Only a gated slice drops to gain 0; otherwise the crossfade just removes the filter
            // at the same read position.
            if (gated_)
                current_.gain = 0.0f;
        }
    }

    float* left = bus->channels[0];
    float* right = bus->channels[1];
    float const fadeStep = 1.0f / float(fade_);
    for (int i = 0; i < n; ++i) {
        // Past the step end the grid is re-read at this sample. The 1e-9 floor keeps end above i
        // when p lands exactly on a step line.
        if (double(i) >= end) {
            double const p = p0 + double(i) * bps;
            g = gridAt(p);
            end = double(i) + std::max((g.stepEnd - p) * spb, 1e-9);
        }
        // A hair of tolerance: a step line that falls on a sample must not
        // slip to the next one through rounding of the song position.
        // Steps are told apart by where they begin on the song's time line,
        // so a bar start the host moves between blocks cannot slice the same
        // step twice.
        if (std::fabs(origin + g.stepEnd - lastSliced_) > 1e-7 && F + double(i) >= end - 1e-6) {
            lastSliced_ = origin + g.stepEnd;
            nextSlice(g.next);
        }
        // Writing after nextSlice matches its newest = write_ - 2: the frame lands where a new
        // head points, and that head reads it in this same sample.
        write_ = write_ >= 2 ? write_ - 2 : size_ - 2;
        ring_[size_t(write_ + 1)] = right[i];
        ring_[size_t(write_)] = left[i];
        if (write_ == 0) {
            ring_[size_t(size_)] = ring_[0];
            ring_[size_t(size_ + 1)] = ring_[1];
        }
        float yl, yr;
        render(current_, yl, yr);
        // During a fade the outgoing head is rendered too and blended with weight w = 3c^2 - 2c^3,
        // which falls smoothly from 1 to 0 over F samples; at c = 0.5, w = 0.5.
        if (fadeCounter_ > 0.0f) {
            float pl, pr;
            render(previous_, pl, pr);
            fadeCounter_ = std::max(0.0f, fadeCounter_ - fadeStep);
            float const c = fadeCounter_;
            float const w = c * c * (3.0f - 2.0f * c);
            yl += w * (pl - yl);
            yr += w * (pr - yr);
        }
        float const m = mix_.next();
        left[i] += (yl - left[i]) * m;
        right[i] += (yr - right[i]) * m;
    }
    bus->setActive(0);
    bus->setActive(1);
}

}  // namespace tarvo
