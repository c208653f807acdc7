// Sample playback of a voice: a small window of decoded frames refilled from
// preload and stream buffers, interpolation by quality, and the mix into the
// group bus with ramped gains.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/StreamServer.h"
#include "engine/dsp/Bus.h"
#include "engine/model/Context.h"
#include "engine/model/TextSink.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/SincInterpolation.h"
#include "engine/voice/Voice.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr float SilenceLevel = 0.000001f;
// From this increment on "Sinc 8" stretches its kernel (plays faster than the file).
constexpr double StretchedSincIncrement = 1.001;

enum Quality { Eco = 0, Mid = 1, High = 2, Lagrange = 3, Hermite = 4, Sinc8 = 5, Vintage = 6 };

// Decoded frames are scaled so that the summed taps of Mid and High come out at unity.
float windowGain(int quality) { return quality == Mid ? 0.5f : quality == High ? 0.25f : 1.0f; }

// One-pole high-frequency lift that makes up for what linear interpolation loses.
float hfCoefficient(int quality) {
    switch (quality) {
    case Eco: return 1.22f;
    case Mid: return 1.3f;
    case High: return 1.26f;
    default: return 0.0f;
    }
}

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

inline Float4 load4(float const* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof(v)); }

typedef float Float8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));

// Element shuffles by a mask vector (indices into a, or into a then b). g++
// has a builtin for them; clang, which builds the fuzzers, has none for masks
// that are not literal: an element loop there gives the same values. Macros,
// not functions: 32-byte vectors passed by value outside AVX code change the
// ABI. The mask is the variadic part, so its braces may hold commas.
#if defined(__clang__)
#define SHUFFLE1(a, ...)                                                 \
    __extension__({                                                      \
        auto const sa_ = (a);                                            \
        auto const sm_ = (__VA_ARGS__);                                  \
        auto sr_ = sa_;                                                  \
        constexpr int sn_ = int(sizeof(sa_) / sizeof(sa_[0]));           \
        for (int si_ = 0; si_ < sn_; ++si_)                              \
            sr_[si_] = sa_[int(sm_[si_]) & (sn_ - 1)];                   \
        sr_;                                                             \
    })
#define SHUFFLE2(a, b, ...)                                              \
    __extension__({                                                      \
        auto const sa_ = (a);                                            \
        auto const sb_ = (b);                                            \
        auto const sm_ = (__VA_ARGS__);                                  \
        auto sr_ = sa_;                                                  \
        constexpr int sn_ = int(sizeof(sa_) / sizeof(sa_[0]));           \
        for (int si_ = 0; si_ < sn_; ++si_) {                            \
            int const sk_ = int(sm_[si_]) & (2 * sn_ - 1);               \
            sr_[si_] = sk_ < sn_ ? sa_[sk_] : sb_[sk_ - sn_];            \
        }                                                                \
        sr_;                                                             \
    })
#else
#define SHUFFLE1(a, ...) __builtin_shuffle(a, __VA_ARGS__)
#define SHUFFLE2(a, b, ...) __builtin_shuffle(a, b, __VA_ARGS__)
#endif

inline void load8(Float8& v, float const* p) { std::memcpy(&v, p, sizeof(v)); }
inline void store8(float* p, Float8 const& v) { std::memcpy(p, &v, sizeof(v)); }

// The one-pole lift y += k * (x - y), written as y = a * y + k * x with
// a = 1 - k, and run as a prefix scan over eight floats at a time: each
// frame's value from the frames of its own group (shifted copies times
// powers of a; the zero weights stand in for the frames before the group),
// then the state carried in. Two groups form one step of the state, so the
// recursion from step to step (one multiply, one add) covers 16 mono or 8
// stereo frames, instead of bounding every frame.
//
// The same lane arithmetic runs with or without wide registers (no fused
// multiply-add either way), so every machine computes the same bits.
struct LiftWeights {
    explicit LiftWeights(float k, int channels) : k(k), a(1.0f - k) {
        float power[17];
        power[0] = 1.0f;
        for (int i = 1; i <= 16; ++i)
            power[i] = power[i - 1] * a;
        int const per = channels == 1 ? 1 : 2;  // floats per frame
        for (int j = 0; j < 8; ++j) {
            int const frame = j / per;
            shift1[j] = frame >= 1 ? a : 0.0f;
            shift2[j] = frame >= 2 ? power[2] : 0.0f;
            shift4[j] = frame >= 4 ? power[4] : 0.0f;
            first[j] = power[frame + 1];
            second[j] = power[frame + 1 + 8 / per];
        }
        step = power[16 / per];
        half = power[8 / per];
    }
    float k, a, step, half;
    Float8 shift1, shift2, shift4, first, second;
};

// The scan inside one group of eight floats (eight mono or four stereo frames).
template <int Channels>
inline void scanGroup(Float8& z, LiftWeights const& w) {
    z *= w.k;
    if constexpr (Channels == 1) {
        z += w.shift1 * SHUFFLE1(z, Int8{0, 0, 1, 2, 3, 4, 5, 6});
        z += w.shift2 * SHUFFLE1(z, Int8{0, 0, 0, 1, 2, 3, 4, 5});
        z += w.shift4 * SHUFFLE1(z, Int8{0, 0, 0, 0, 0, 1, 2, 3});
    } else {
        z += w.shift1 * SHUFFLE1(z, Int8{0, 1, 0, 1, 2, 3, 4, 5});
        z += w.shift2 * SHUFFLE1(z, Int8{0, 1, 0, 1, 0, 1, 2, 3});
    }
}

// Runs the lift over as many whole steps as `frames` holds; returns the
// frames done. `y` holds each channel's state.
template <int Channels>
inline __attribute__((always_inline)) int liftSteps(float* x, int frames, LiftWeights const& w, float* y) {
    constexpr int Frames = 16 / Channels;  // frames per step
    Int8 const last = Channels == 1 ? Int8{7, 7, 7, 7, 7, 7, 7, 7} : Int8{6, 7, 6, 7, 6, 7, 6, 7};
    Float8 state = Channels == 1 ? Float8{y[0], y[0], y[0], y[0], y[0], y[0], y[0], y[0]}
                                 : Float8{y[0], y[1], y[0], y[1], y[0], y[1], y[0], y[1]};
    int i = 0;
    for (; i + Frames <= frames; i += Frames) {
        float* p = x + i * Channels;
        Float8 z0, z1;
        load8(z0, p);
        load8(z1, p + 8);
        scanGroup<Channels>(z0, w);
        scanGroup<Channels>(z1, w);
        z1 += w.first * SHUFFLE1(z0, last);
        store8(p, z0 + w.first * state);
        store8(p + 8, z1 + w.second * state);
        state = SHUFFLE1(z1, last) + w.step * state;
    }
    if (i + Frames / 2 <= frames) {
        // One group of eight floats more.
        float* p = x + i * Channels;
        Float8 z;
        load8(z, p);
        scanGroup<Channels>(z, w);
        store8(p, z + w.first * state);
        state = SHUFFLE1(z, last) + w.half * state;
        i += Frames / 2;
    }
    y[0] = state[0];
    if (Channels == 2)
        y[1] = state[1];
    return i;
}

__attribute__((target("avx2"))) int liftStepsWide(float* x, int frames, int channels, LiftWeights const& w,
                                                  float* y) {
    return channels == 1 ? liftSteps<1>(x, frames, w, y) : liftSteps<2>(x, frames, w, y);
}

int liftStepsNarrow(float* x, int frames, int channels, LiftWeights const& w, float* y) {
    return channels == 1 ? liftSteps<1>(x, frames, w, y) : liftSteps<2>(x, frames, w, y);
}

bool wideAllowed = true;

bool hasWideRegisters() {
    static bool const wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide && wideAllowed;
}

// The weights of each quality with a lift, for one and two channels.
LiftWeights const& liftWeights(int quality, int channels) {
    static LiftWeights const table[3][2] = {
        {LiftWeights(hfCoefficient(Eco), 1), LiftWeights(hfCoefficient(Eco), 2)},
        {LiftWeights(hfCoefficient(Mid), 1), LiftWeights(hfCoefficient(Mid), 2)},
        {LiftWeights(hfCoefficient(High), 1), LiftWeights(hfCoefficient(High), 2)},
    };
    return table[quality][channels - 1];
}

// Applies the lift of `quality` (Eco, Mid or High) to `frames` interleaved
// frames; `state` holds each channel's y.
void liftHighs(float* x, int frames, int channels, int quality, float* state) {
    float const k = hfCoefficient(quality);
    int i = 0;
    if (channels == 1 || channels == 2) {
        LiftWeights const& w = liftWeights(quality, channels);
        i = hasWideRegisters() ? liftStepsWide(x, frames, channels, w, state)
                               : liftStepsNarrow(x, frames, channels, w, state);
    }
    for (int c = 0; c < channels && c < 8; ++c) {
        float y = state[c];
        for (int j = i; j < frames; ++j) {
            float& v = x[j * channels + c];
            y += k * (v - y);
            v = y;
        }
        state[c] = y;
    }
}

// The kernels read the current frame at p[0] and its neighbours at p[k * stride].
inline float linearAt(float const* p, int stride, double f) {
    if (f < 1.0)
        return p[0] + (p[stride] - p[0]) * float(f);
    return p[stride] + (p[2 * stride] - p[stride]) * float(f - 1.0);
}

inline float lagrange(float const* p, int s, float f) {
    float const ym1 = p[-s], y0 = p[0], y1 = p[s], y2 = p[2 * s];
    return ym1 * (-f * (f - 1.0f) * (f - 2.0f) / 6.0f) + y0 * ((f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f) +
           y1 * (-f * (f + 1.0f) * (f - 2.0f) / 2.0f) + y2 * (f * (f + 1.0f) * (f - 1.0f) / 6.0f);
}

inline float hermite(float const* p, int s, float f) {
    float const ym1 = p[-s], y0 = p[0], y1 = p[s], y2 = p[2 * s];
    float const f2 = f * f, f3 = f2 * f;
    return ym1 * (-0.5f * f + f2 - 0.5f * f3) + y0 * (1.0f - 2.5f * f2 + 1.5f * f3) +
           y1 * (0.5f * f + 2.0f * f2 - 1.5f * f3) + y2 * (-0.5f * f2 + 0.5f * f3);
}

}  // namespace

void Voice::allowWideRegisters(bool allowed) { wideAllowed = allowed; }

bool Voice::usesWideRegisters() { return hasWideRegisters(); }

void Voice::releaseBuffer() {
    if (buffer != nullptr) {
        buffer->stopPlaying();
        buffer = nullptr;
    }
    releasePreparedBuffer();
}

void Voice::releasePreparedBuffer() {
    if (nextBuffer_ != nullptr) {
        // A prepared preload buffer was counted when it was found; a stream
        // buffer of our own is counted only when playback switches to it.
        if (nextBuffer_ != &ownBuffers_[0] && nextBuffer_ != &ownBuffers_[1])
            nextBuffer_->stopPlaying();
        nextBuffer_ = nullptr;
    }
}

void Voice::dropBuffer() {
    releaseBuffer();
    sampleEnded_ = true;
    zerosLeft_ = 0;
    windowFrames_ = 0;
    playPosFactor = 0.0;
}

bool Voice::allStreamBuffersBusy() const { return ownBuffers_[0].isBusy() && ownBuffers_[1].isBusy(); }

float Voice::getPlayPos() const { return float(double(filePos_) * playPosFactor); }

void Voice::startPlayback() {
    Sample* sample = zone ? zone->sample() : nullptr;
    sampleEnded_ = true;
    zerosLeft_ = 0;
    firstSlice_ = true;
    std::memset(hfState_, 0, sizeof(hfState_));
    std::memset(decimator_, 0, sizeof(decimator_));
    stretchedActive_ = false;
    // The frames before the start are silent.
    int const channels = std::min(std::max(1, channelCount), 8);
    std::fill(window_, window_ + Before * channels, 0.0f);
    windowFrames_ = Before;
    current_ = Before;
    if (sample == nullptr)
        return;
    reverse_ = zone->reverse != 0;
    filePos_ = int(position);
    frac_ = position - std::floor(position);
    Sample::Lookup why = Sample::Lookup::NoBuffer;
    buffer = sample->acquirePreloadBuffer(filePos_, &why);
    if (buffer == nullptr) {
        if (why == Sample::Lookup::NotFilled)
            debugText("No preload buffer!");
        windowFrames_ = 0;
        return;
    }
    sampleEnded_ = false;
    zerosLeft_ = After;
    // The stretched kernel spreads the last frames over 8 output samples,
    // which need about 8 increments of silence after the end to come out.
    if (quality == Sinc8 && std::fabs(increment) >= StretchedSincIncrement)
        zerosLeft_ += int(std::ceil(8.0 * std::fabs(increment)));
    requestNextBuffer();
    ensureLookahead();
}

void Voice::requestNextBuffer() {
    if (nextBuffer_ != nullptr || buffer == nullptr || zone == nullptr)
        return;
    Sample* sample = zone->sample();
    bool const looping = zone->loop && loopEnd > loopStart;
    if (!reverse_) {
        int const end = zone->effectiveEnd();
        if (looping && buffer->endFrame >= int(loopEnd)) {
            nextBuffer_ = sample->acquirePreloadBuffer(int(loopStart));
            return;
        }
        if (buffer->endFrame >= end)
            return;
    } else {
        int const start = looping ? int(loopStart) : zone->start;
        if (looping && buffer->startFrame <= int(loopStart)) {
            nextBuffer_ = sample->acquirePreloadBuffer(std::max(0, int(loopEnd) - 1));
            return;
        }
        if (buffer->startFrame <= start)
            return;
    }
    SamplePool* pool = sample->getPool();
    StreamServer* server = pool ? pool->streamServer() : nullptr;
    if (server == nullptr)
        return;
    int const length = std::max(256, int(sample->sampleRate * (pool ? pool->getMergeSeconds() : 0.5)));
    StreamBuffer* own = &ownBuffers_[nextOwn_];
    if (own == buffer)
        own = &ownBuffers_[nextOwn_ ^= 1];
    int first, last;
    if (!reverse_) {
        first = buffer->endFrame;
        last = std::min(first + length, zone->effectiveEnd());
    } else {
        last = buffer->startFrame;
        first = std::max(last - length, looping ? int(loopStart) : zone->start);
    }
    if (first < last && server->requestRange(own, sample, first, last)) {
        nextBuffer_ = own;
        nextOwn_ ^= 1;
    }
}

int Voice::nextBufferSlice(float* out, int maxFrames) {
    if (zone == nullptr || maxFrames <= 0)
        return 0;
    int const channels = std::max(1, channelCount);
    int available = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (buffer == nullptr)
            return 0;
        bool const looping = zone->loop && loopEnd > loopStart;
        int const limit = reverse_ ? (looping ? int(loopStart) : zone->start)
                                   : (looping ? int(loopEnd) : zone->effectiveEnd());
        available = reverse_ ? filePos_ - std::max(buffer->startFrame, limit) + 1
                             : std::min(buffer->endFrame, limit) - filePos_;
        if (available > 0 && buffer->contains(filePos_))
            break;
        available = 0;
        bool const atRangeEnd = reverse_ ? filePos_ < limit : filePos_ >= limit;
        if (atRangeEnd) {
            if (!looping) {
                releaseBuffer();
                return 0;
            }
            moveLoopWithStart();
            filePos_ = reverse_ ? int(loopEnd) - 1 : int(loopStart);
            if (buffer->contains(filePos_))
                continue;
            if (nextBuffer_ != nullptr && !nextBuffer_->contains(filePos_)) {
                // The loop moved since its buffer was prepared.
                releasePreparedBuffer();
                nextBuffer_ = zone->sample()->acquirePreloadBuffer(filePos_);
            }
        }
        // Switch to the buffer prepared next; a stream that did not arrive in
        // time ends playback rather than repeating old data.
        StreamBuffer* next = nextBuffer_;
        bool const own = next == &ownBuffers_[0] || next == &ownBuffers_[1];
        nextBuffer_ = nullptr;
        if (next == nullptr || !next->contains(filePos_) || (own && !next->tryStartPlaying())) {
            if (next != nullptr && !own)
                next->stopPlaying();
            releaseBuffer();
            return 0;
        }
        buffer->stopPlaying();
        buffer = next;
        requestNextBuffer();
    }
    if (available <= 0)
        return 0;
    int frames = available < 65 ? available : 32;
    // Reading ahead, all that fits: nothing then depends on how the frames
    // are cut into refills (the first one, which a de-glitched start shapes,
    // keeps its size).
    if (!firstSlice_ && readsAhead())
        frames = available;
    frames = std::min(frames, maxFrames);
    if (!buffer->toFloatBuffer(out, filePos_, reverse_ ? -frames : frames, windowGain(quality))) {
        releaseBuffer();
        return 0;
    }
    filePos_ += reverse_ ? -frames : frames;

    float const k = hfCoefficient(quality);
    bool const exact = quality == Eco && std::fabs(increment) == 1.0 && frac_ == 0.0;
    if (k > 0.0f && !exact)
        liftHighs(out, frames, channels, quality, hfState_);
    if (firstSlice_) {
        firstSlice_ = false;
        if (group != nullptr && group->deglitchStart && frames > 1) {
            // A start in the middle of a waveform rises smoothly instead of clicking.
            for (int i = 0; i < frames; ++i) {
                float const t = float(i) / float(frames - 1);
                float const w = (3.0f - 2.0f * t) * t * t;
                for (int c = 0; c < channels; ++c)
                    out[i * channels + c] *= w;
            }
        }
    }
    countDownPlayLength(frames);
    return frames;
}

int Voice::phaseVocRootKey() const { return zone != nullptr ? zone->rootKey : 60; }

float Voice::phaseVocZoneTempo() const { return zone != nullptr ? float(zone->origTempo) : 0.0f; }

int Voice::phaseVocInput(float* out, int& frames) {
    int const channels = std::max(1, channelCount);
    int got = 0;
    while (got < frames && buffer != nullptr) {
        int const n = nextBufferSlice(out + size_t(got) * size_t(channels), frames - got);
        if (n <= 0)
            break;
        got += n;
    }
    frames = got;
    return got;
}

int Voice::pullPhaseVoc(float* out, int maxFrames) {
    int const channels = std::max(1, channelCount);
    float planar[2][128];
    float* lanes[2] = {planar[0], planar[1]};
    int done = 0;
    while (done < maxFrames) {
        int const want = std::min(128, maxFrames - done);
        int const got = phaseVoc_->pull(lanes, want);
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < channels; ++c)
                out[size_t(done + i) * size_t(channels) + size_t(c)] = planar[std::min(c, 1)][i];
        done += got;
        if (got < want)
            break;
    }
    return done;
}

bool Voice::ensureLookahead() {
    int const channels = std::max(1, channelCount);
    int const capacity = WindowFloats / channels;
    while (current_ + After >= windowFrames_) {
        // Keep the frames the kernels look back on; drop the rest.
        int const keepFrom = std::min(std::max(0, current_ - Before), windowFrames_);
        int const kept = windowFrames_ - keepFrom;
        if (keepFrom > 0 && stretchedActive_) {
            // Frames about to leave the window still belong to the next output.
            feedStretchedSinc(keepFrom, double(current_) + frac_);
            stretchedNext_ -= keepFrom;
        }
        if (keepFrom > 0) {
            std::memmove(window_, window_ + keepFrom * channels, sizeof(float) * size_t(kept * channels));
            current_ -= keepFrom;
            windowFrames_ = kept;
        }
        int const room = capacity - windowFrames_;
        float* out = window_ + windowFrames_ * channels;
        int added = 0;
        if (!sampleEnded_) {
            added = phaseVoc_ != nullptr ? pullPhaseVoc(out, room) : nextBufferSlice(out, room);
            if (added == 0)
                sampleEnded_ = true;
        }
        if (added == 0 && zerosLeft_ > 0) {
            // Silent frames after the end let the last real frames pass the kernels.
            added = std::min(zerosLeft_, room);
            std::fill(out, out + added * channels, 0.0f);
            zerosLeft_ -= added;
        }
        if (added == 0)
            return false;
        windowFrames_ += added;
        // Further refills while the largest one still fits, so the
        // interpolation runs long stretches between refills. Each refill
        // takes the same frames as it would one at a time.
        while (readsAhead() && !sampleEnded_ && capacity - windowFrames_ >= 64) {
            int const more = nextBufferSlice(window_ + windowFrames_ * channels, capacity - windowFrames_);
            if (more == 0) {
                sampleEnded_ = true;
                break;
            }
            windowFrames_ += more;
        }
    }
    return true;
}

bool Voice::readsAhead() const {
    // Not where decoding early would change what is decoded or when
    // something happens: a play length counts decoded frames, a loop that
    // follows the start is placed from the modulation at the loop point,
    // the time-stretcher and "Sinc 8" track the window themselves, and
    // "Eco" decides on its lift from the increment at each refill.
    return phaseVoc_ == nullptr && maxLength == 0 && (group == nullptr || group->loopFollowsStart == 0) &&
           (quality == Lagrange || quality == Hermite || (quality == Eco && std::fabs(increment) != 1.0));
}

namespace {

// One output sample of every channel at fraction f from the frame at p; C is
// the channel count when known at compile time (1 or 2), else 0.
template <int Q, int C>
inline void interpolate(float const* p, int stride, int channels, double f, double inc, float const* taps,
                        float* const* out, int i) {
    if constexpr (C != 0) {
        channels = C;
        stride = C;
    }
    for (int c = 0; c < channels; ++c) {
        float const* q = p + c;
        float value;
        if constexpr (Q == Eco) {
            value = q[0] + (q[stride] - q[0]) * float(f);
        } else if constexpr (Q == Mid || Q == High) {
            value = linearAt(q, stride, f) + linearAt(q, stride, std::min(f + inc * 0.5, 1.999));
        } else if constexpr (Q == Lagrange) {
            value = f == 0.0 ? q[0] : lagrange(q, stride, float(f));
        } else if constexpr (Q == Hermite) {
            value = f == 0.0 ? q[0] : hermite(q, stride, float(f));
        } else if constexpr (Q == Sinc8) {
            float const* h = q - Voice::Before * stride;
            value = 0.0f;
            for (int t = 0; t < 8; ++t)
                value += taps[t] * h[t * stride];
        } else {
            value = q[0];  // Vintage: the current frame, held
        }
        out[c][i] = value;
    }
}

// Four output samples at once for the kernels whose weights depend only on
// the fraction: the weights are computed across the four samples in one
// vector, with the same operations in the same order as the one-sample
// kernels above, so both give the same bits.
// Rows r0..r3 become columns: col[k] holds element k of each row.
inline void transpose4(Float4 r0, Float4 r1, Float4 r2, Float4 r3, Float4* col) {
    Float4 const t0 = SHUFFLE2(r0, r1, Int4{0, 4, 1, 5}), t1 = SHUFFLE2(r2, r3, Int4{0, 4, 1, 5});
    Float4 const t2 = SHUFFLE2(r0, r1, Int4{2, 6, 3, 7}), t3 = SHUFFLE2(r2, r3, Int4{2, 6, 3, 7});
    col[0] = SHUFFLE2(t0, t1, Int4{0, 1, 4, 5});
    col[1] = SHUFFLE2(t0, t1, Int4{2, 3, 6, 7});
    col[2] = SHUFFLE2(t2, t3, Int4{0, 1, 4, 5});
    col[3] = SHUFFLE2(t2, t3, Int4{2, 3, 6, 7});
}

constexpr bool hasFourSampleKernel(int quality) { return quality == Eco || quality == Lagrange || quality == Hermite; }

template <int Q, int C>
inline void interpolate4(float const* base, int stride, int channels, int const* cur, Float4 f, float* const* out,
                         int i) {
    if constexpr (C != 0) {
        channels = C;
        stride = C;
    }
    Float4 w0{}, w1{}, w2{}, w3{};
    if constexpr (Q == Lagrange) {
        w0 = -f * (f - 1.0f) * (f - 2.0f) / 6.0f;
        w1 = (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f;
        w2 = -f * (f + 1.0f) * (f - 2.0f) / 2.0f;
        w3 = f * (f + 1.0f) * (f - 1.0f) / 6.0f;
    } else if constexpr (Q == Hermite) {
        Float4 const f2 = f * f, f3 = f2 * f;
        w0 = -0.5f * f + f2 - 0.5f * f3;
        w1 = 1.0f - 2.5f * f2 + 1.5f * f3;
        w2 = 0.5f * f + 2.0f * f2 - 1.5f * f3;
        w3 = -0.5f * f2 + 0.5f * f3;
    }
    float const* p[4] = {base + cur[0] * stride, base + cur[1] * stride, base + cur[2] * stride,
                         base + cur[3] * stride};
    auto combine = [&](Float4 ym1, Float4 y0, Float4 y1, Float4 y2) {
        if constexpr (Q == Eco)
            return y0 + (y1 - y0) * f;
        else
            return f == 0.0f ? y0 : ym1 * w0 + y0 * w1 + y1 * w2 + y2 * w3;
    };
    if constexpr (C == 1) {
        // Rows of four consecutive frames around each sample, turned into
        // columns: one vector per tap.
        Float4 col[4];
        transpose4(load4(p[0] - 1), load4(p[1] - 1), load4(p[2] - 1), load4(p[3] - 1), col);
        store4(out[0] + i, combine(col[0], col[1], col[2], col[3]));
    } else if constexpr (C == 2 && Q == Eco) {
        Float4 col[4];  // left and right of the current frame and the next
        transpose4(load4(p[0]), load4(p[1]), load4(p[2]), load4(p[3]), col);
        store4(out[0] + i, combine(col[0], col[0], col[2], col[2]));
        store4(out[1] + i, combine(col[1], col[1], col[3], col[3]));
    } else if constexpr (C == 2) {
        Float4 a[4], b[4];  // left and right of taps -1, 0 (a) and 1, 2 (b)
        transpose4(load4(p[0] - 2), load4(p[1] - 2), load4(p[2] - 2), load4(p[3] - 2), a);
        transpose4(load4(p[0] + 2), load4(p[1] + 2), load4(p[2] + 2), load4(p[3] + 2), b);
        store4(out[0] + i, combine(a[0], a[2], b[0], b[2]));
        store4(out[1] + i, combine(a[1], a[3], b[1], b[3]));
    } else {
        for (int c = 0; c < channels; ++c) {
            // tap[t][j]: the frame t - 1 frames from sample j's current one.
            float tap[4][4];
            for (int j = 0; j < 4; ++j)
                for (int t = 0; t < 4; ++t)
                    tap[t][j] = p[j][(t - 1) * stride + c];
            store4(out[c] + i, combine(load4(tap[0]), load4(tap[1]), load4(tap[2]), load4(tap[3])));
        }
    }
}

// "Eco" eight output samples at once, for one or two channels. The
// positions run in fixed point (32 bits of fraction) from the start of the
// run, one integer addition per eight samples; each sample's byte offset
// and fraction come off its position with shifts and masks. Fixed point
// and the run's start place a sample within 2^-24 of a frame of the running
// double sum, far below what the interpolated float resolves. The rows of
// four floats at each sample's frame are paired into wide vectors (samples
// j and j + 4) and turned into columns inside each half.
typedef long long Int64x4 __attribute__((vector_size(32)));
typedef unsigned UInt8 __attribute__((vector_size(32)));

inline void pair(Float8& r, Float4 lo, Float4 hi) { r = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }

constexpr double FixedOne = 4294967296.0;  // 2^32

template <int C>
inline __attribute__((always_inline)) int ecoEights(float const* base, double start, double inc, float* const* out,
                                                    int i, int end) {
    long long const from = (long long)(start * FixedOne), step = (long long)(inc * FixedOne + 0.5);
    // Lanes hold samples 0, 1, 4, 5 and 2, 3, 6, 7, so that their low
    // halves pack into samples 0..7 in order.
    Int64x4 at0 = from + Int64x4{0, 1, 4, 5} * step, at1 = from + Int64x4{2, 3, 6, 7} * step;
    Int64x4 const advance = Int64x4{8, 8, 8, 8} * step;
    constexpr int shift = C == 1 ? 30 : 29;                   // whole frames times the bytes per frame
    constexpr long long mask = C == 1 ? ~3LL : ~7LL;
    char const* bytes = reinterpret_cast<char const*>(base);
    constexpr long long back = C == 1 ? 4 : 0;  // mono rows start a frame early
    int n = 0;
    for (; i + 8 <= end; i += 8, n += 8) {
        long long offset[8];
        Int64x4 const o0 = (at0 >> shift) & mask, o1 = (at1 >> shift) & mask;
        std::memcpy(offset, &o0, sizeof(o0));
        std::memcpy(offset + 4, &o1, sizeof(o1));
        UInt8 const low = SHUFFLE2((UInt8)at0, (UInt8)at1, UInt8{0, 2, 8, 10, 4, 6, 12, 14});
        Float8 const f = __builtin_convertvector((Int8)(low >> 8), Float8) * 0x1p-24f;
        at0 += advance;
        at1 += advance;
        // Stereo rows: left and right of the current frame and the next;
        // mono rows: the frame before, the current one and two after.
        static constexpr int sample[8] = {0, 1, 4, 5, 2, 3, 6, 7};  // offset index of sample j
        Float4 rows[8];
        for (int j = 0; j < 8; ++j)
            std::memcpy(&rows[j], bytes + (offset[sample[j]] - back), sizeof(Float4));
        Float8 r[4] = {};
        for (int j = 0; j < 4; ++j)
            pair(r[j], rows[j], rows[j + 4]);
        Float8 const t0 = SHUFFLE2(r[0], r[1], Int8{0, 8, 1, 9, 4, 12, 5, 13});
        Float8 const t1 = SHUFFLE2(r[2], r[3], Int8{0, 8, 1, 9, 4, 12, 5, 13});
        Float8 const t2 = SHUFFLE2(r[0], r[1], Int8{2, 10, 3, 11, 6, 14, 7, 15});
        Float8 const t3 = SHUFFLE2(r[2], r[3], Int8{2, 10, 3, 11, 6, 14, 7, 15});
        Float8 const col0 = SHUFFLE2(t0, t1, Int8{0, 1, 8, 9, 4, 5, 12, 13});
        Float8 const col1 = SHUFFLE2(t0, t1, Int8{2, 3, 10, 11, 6, 7, 14, 15});
        Float8 const col2 = SHUFFLE2(t2, t3, Int8{0, 1, 8, 9, 4, 5, 12, 13});
        if constexpr (C == 1) {
            store8(out[0] + i, col1 + (col2 - col1) * f);
        } else {
            Float8 const col3 = SHUFFLE2(t2, t3, Int8{2, 3, 10, 11, 6, 7, 14, 15});
            store8(out[0] + i, col0 + (col2 - col0) * f);
            store8(out[1] + i, col1 + (col3 - col1) * f);
        }
    }
    return n;
}

__attribute__((target("avx2"))) int ecoEightsWide(float const* base, int channels, double start, double inc,
                                                  float* const* out, int i, int end) {
    return channels == 1 ? ecoEights<1>(base, start, inc, out, i, end) : ecoEights<2>(base, start, inc, out, i, end);
}

int ecoEightsNarrow(float const* base, int channels, double start, double inc, float* const* out, int i, int end) {
    return channels == 1 ? ecoEights<1>(base, start, inc, out, i, end) : ecoEights<2>(base, start, inc, out, i, end);
}

}  // namespace

void Voice::feedStretchedSinc(int upTo, double position) {
    int const channels = std::min(std::max(1, channelCount), 8);
    int const stride = std::max(1, channelCount);
    double const step = 1.0 / stretchedIncrement_;
    upTo = std::min(upTo, windowFrames_);
    for (; stretchedNext_ < upTo; ++stretchedNext_) {
        // A frame lies 1/|increment| of an output sample after the one before;
        // those behind the position have phase 1 - (position - frame)/|increment|.
        double const phase = 1.0 + (double(stretchedNext_) - position) * step;
        stretched_.inputUp(window_ + stretchedNext_ * stride, channels, phase, float(step));
    }
}

template <int Q, int C>
int Voice::renderQuality(float* const* out, int n, double inc) {
    int const channels = C != 0 ? C : std::min(std::max(1, channelCount), 8);
    int const stride = C != 0 ? C : std::max(1, channelCount);
    float taps[8] = {};
    double kernelFrac = -1.0;
    bool stretched = false;
    if constexpr (Q == Sinc8) {
        // Faster than the file, the kernel widens so that it band-limits to
        // the output's Nyquist frequency; it starts with the frame at the
        // current position, at phase 1 - f/|increment|.
        stretched = std::fabs(inc) >= StretchedSincIncrement;
        if (stretched && !stretchedActive_) {
            stretched_.startUp();
            stretchedNext_ = current_;
        }
        stretchedActive_ = stretched;
        stretchedIncrement_ = std::fabs(inc);
    }
    int i = 0;
    while (i < n) {
        if (current_ + After >= windowFrames_ && !ensureLookahead())
            return i;
        // Samples that can be produced before the window needs more frames:
        // each one reads frames below windowFrames_ - After.
        double const room = double(windowFrames_ - After - current_) - frac_;
        double const fit = room / inc;
        int const run = fit >= double(n - i) ? n - i : std::max(1, int(fit));
        float const* base = window_;
        // The position in the window as one number: the loop carries only an
        // addition from sample to sample, the frame index and fraction come
        // off it.
        double position = double(current_) + frac_;
        int const end = i + run;
        if constexpr (hasFourSampleKernel(Q)) {
            if (inc == 1.0 && position == double(current_)) {
                // Whole frames at the file's rate: the kernels give each frame as it is.
                for (int c = 0; c < channels; ++c) {
                    float const* from = base + current_ * stride + c;
                    float* to = out[c] + i;
                    for (int j = 0; j < run; ++j)
                        to[j] = from[j * stride];
                }
                i = end;
                position += double(run);
            }

            if constexpr (Q == Eco && (C == 1 || C == 2)) {
                if (inc > 0.0) {
                    int const done = hasWideRegisters() ? ecoEightsWide(base, C, position, inc, out, i, end)
                                                        : ecoEightsNarrow(base, C, position, inc, out, i, end);
                    position += double(done) * inc;
                    i += done;
                }
            }
            for (; i + 4 <= end; i += 4) {
                int cur[4];
                Float4 f;
                for (int j = 0; j < 4; ++j, position += inc) {
                    cur[j] = int(position);
                    f[j] = float(position - double(cur[j]));
                }
                interpolate4<Q, C>(base, stride, channels, cur, f, out, i);
            }
        }
        for (; i < end; ++i, position += inc) {
            int const cur = int(position);
            double const f = position - double(cur);
            if constexpr (Q == Sinc8) {
                if (stretched) {
                    feedStretchedSinc(f > 0.0 ? cur + 1 : cur, position);
                    stretched_.outputUp(out, i, channels);
                    continue;
                }
                if (f != kernelFrac) {
                    SincInterpolation::getKernel(f, taps);
                    kernelFrac = f;
                }
            }
            interpolate<Q, C>(base + cur * stride, stride, channels, f, inc, taps, out, i);
        }
        current_ = int(position);
        frac_ = position - double(current_);
    }
    return n;
}

template <int C>
int Voice::renderFramesWith(float* const* out, int n, double inc) {
    switch (quality) {
    case Eco: return renderQuality<Eco, C>(out, n, inc);
    case Mid: return renderQuality<Mid, C>(out, n, inc);
    case High: return renderQuality<High, C>(out, n, inc);
    case Lagrange: return renderQuality<Lagrange, C>(out, n, inc);
    case Hermite: return renderQuality<Hermite, C>(out, n, inc);
    case Sinc8: return renderQuality<Sinc8, C>(out, n, inc);
    default: return renderQuality<Vintage, C>(out, n, inc);
    }
}

int Voice::renderFrames(float* const* out, int n, double inc) {
    switch (channelCount) {
    case 2: return renderFramesWith<2>(out, n, inc);
    case 1:
    case 0: return renderFramesWith<1>(out, n, inc);
    default: return renderFramesWith<0>(out, n, inc);
    }
}

void Voice::downsample(float* const* channels, int n) {
    int const count = std::min(std::max(1, channelCount), 8);
    for (int c = 0; c < count; ++c) {
        float* x = channels[c];
        float s1 = decimator_[c][0], s2 = decimator_[c][1];
        for (int j = 0; j < n; ++j) {
            float const o = x[2 * j + 1];
            float const e = x[2 * j] + 1e-8f;
            float const a = 0.208f * o + s1;
            s1 = o - 0.208f * a;
            float const b = 0.682f * e + s2;
            s2 = e - 0.682f * b;
            x[j] = a + b;
        }
        decimator_[c][0] = s1;
        decimator_[c][1] = s2;
    }
}

void Voice::startSlice() {
    updateMod(SliceLength);
    for (int g = 0; g < 3; ++g) {
        sliceFrom_[g] = gains_[g];
        sliceStep_[g] = (targets_[g] - gains_[g]) / float(SliceLength);
    }
    slicePos_ = 0;
    sliceLeft_ = SliceLength;
}

bool Voice::render(Bus* voiceBus, Bus* groupBus, int n) {
    n = std::clamp(n, 0, 64);
    bool alive = true;  // an empty call renders nothing and keeps the voice
    for (int done = 0; alive && done < n;) {
        if (sliceLeft_ <= 0)
            startSlice();
        int const piece = std::min(n - done, sliceLeft_);
        alive = renderPiece(voiceBus, groupBus, done, piece);
        sliceLeft_ -= piece;
        done += piece;
    }
    return alive;
}

namespace {

// The mix into the group bus; wide registers where the processor has them,
// the same bits either way. Chosen by hand rather than by the compiler's
// function clones: their resolver runs before a sanitizer's runtime is up
// and crashes instrumented builds at start-up.
inline void mixRampedBody(float* destination, float const* source, int n, float gain, float step, int first) {
    for (int i = 0; i < n; ++i)
        destination[i] += source[i] * (gain + step * float(first + i));
}

inline void mixRampedFadingBody(float* destination, float const* source, int n, float gain, float step, int first,
                                float fadeFrom, float fadeStep) {
    for (int i = 0; i < n; ++i)
        destination[i] += source[i] * (gain + step * float(first + i)) *
                          std::clamp(fadeFrom + fadeStep * float(first + i), 0.0f, 1.0f);
}

__attribute__((target("avx2"))) void mixRampedWide(float* destination, float const* source, int n, float gain,
                                                   float step, int first) {
    mixRampedBody(destination, source, n, gain, step, first);
}

__attribute__((target("avx2"))) void mixRampedFadingWide(float* destination, float const* source, int n, float gain,
                                                         float step, int first, float fadeFrom, float fadeStep) {
    mixRampedFadingBody(destination, source, n, gain, step, first, fadeFrom, fadeStep);
}

void mixRamped(float* destination, float const* source, int n, float gain, float step, int first) {
    if (hasWideRegisters())
        mixRampedWide(destination, source, n, gain, step, first);
    else
        mixRampedBody(destination, source, n, gain, step, first);
}

void mixRampedFading(float* destination, float const* source, int n, float gain, float step, int first,
                     float fadeFrom, float fadeStep) {
    if (hasWideRegisters())
        mixRampedFadingWide(destination, source, n, gain, step, first, fadeFrom, fadeStep);
    else
        mixRampedFadingBody(destination, source, n, gain, step, first, fadeFrom, fadeStep);
}

}  // namespace

bool Voice::renderPiece(Bus* voiceBus, Bus* groupBus, int offset, int n) {
    pieceOffset_ = (context != nullptr ? context->blockOffset : 0) + offset;
    int const channels = std::min(std::max(1, channelCount), 8);
    bool const doubleRate = quality == High;
    int const frames = doubleRate ? 2 * n : n;
    int produced = 0;
    if (windowFrames_ > 0) {
        double inc = doubleRate ? increment * 0.5 : increment;
        if (quality == Eco && std::fabs(inc) == 1.0 && frac_ != 0.0)
            inc += (0.18 - frac_) * 0.001 * inc;  // drift back onto whole frames
        produced = renderFrames(voiceBus->channels, frames, inc);
        played += produced;
    }
    for (int c = 0; c < channels; ++c)
        std::fill(voiceBus->channels[c] + produced, voiceBus->channels[c] + frames, 0.0f);
    if (doubleRate)
        downsample(voiceBus->channels, n);
    if (doubleRate)
        produced = (produced + 1) / 2;
    // The chain shapes what the sample gave; it may change the channel count.
    int const mixed = filterCount_ > 0 ? renderFilters(voiceBus->channels, n, channels) : channels;

    // Mix into the group bus with the slice's per-sample gain ramps; each
    // sample's gain and fade come from its index in the slice rather than a
    // running sum, so the loop has no chain from one sample to the next and
    // the values do not depend on how the slice was cut into calls.
    int const first = slicePos_ + 1;  // the slice index of this piece's first sample, from 1
    int const outChannels = std::max(2, mixed);
    for (int c = 0; c < outChannels && c < groupBus->channelCount; ++c) {
        int const which = c == 0 ? 0 : c == 1 ? 1 : 2;
        float const* source = voiceBus->channels[c < mixed ? c : 0];
        float* destination = groupBus->channels[c];
        if (!groupBus->isActive(c)) {
            std::fill(destination, destination + offset + n, 0.0f);
            groupBus->setActive(c);
        }
        destination += offset;
        float const step = sliceStep_[which];
        float const gain = sliceFrom_[which];
        if (fadePerSample_ == 0.0f && fadeFrom_ >= 1.0f)
            mixRamped(destination, source, n, gain, step, first);
        else
            mixRampedFading(destination, source, n, gain, step, first, fadeFrom_, fadePerSample_);
    }
    slicePos_ += n;
    for (int g = 0; g < 3; ++g)
        gains_[g] = slicePos_ >= SliceLength ? targets_[g] : sliceFrom_[g] + sliceStep_[g] * float(slicePos_);

    if (slicePos_ >= SliceLength) {
        // An envelope or a fade that has arrived at silence ends the voice
        // once the slice that ramps down to it is out.
        if (ampEnv_ != nullptr && ampEnv_->finished && envelopeEnded())
            return false;
        if (fading && fadeStep < 0.0f && fadeStops && volume_ < SilenceLevel)
            return false;
    }
    if (produced > 0 || filterCount_ == 0)
        return produced > 0;
    // The sample has ended: the voice lives on while a generator in its
    // chain plays or its filters still ring above silence.
    if (pitchWanted_)
        return true;
    for (int c = 0; c < mixed; ++c)
        for (int i = 0; i < n; ++i)
            if (std::fabs(voiceBus->channels[c][i]) > SilenceLevel)
                return true;
    return false;
}

int Voice::renderFilters(float** channels, int n, int channelCount) {
    int count = channelCount;
    for (int i = 0; i < filterCount_; ++i) {
        FilterState& state = filterStates_[i];
        if (state.filter == nullptr)
            continue;  // a chain type this engine does not play: the audio passes
        int const inputs = state.filter->modInputCount();
        if (slicePos_ == 0)
            std::copy_n(state.values, inputs, sliceInputs_[i]);
        else
            std::copy_n(sliceInputs_[i], inputs, state.values);
        state.filter->render(&state, channels, n, count);
        count = std::clamp(count, 1, Bus::MaxChannels);
    }
    renderedChannels = count;
    return count;
}

}  // namespace tarvo
