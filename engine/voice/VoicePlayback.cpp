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
constexpr int Current = 3;  // index of the current frame in the history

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

float linear(float const* h, double f) {
    if (f < 1.0)
        return h[Current] + (h[Current + 1] - h[Current]) * float(f);
    return h[Current + 1] + (h[Current + 2] - h[Current + 1]) * float(f - 1.0);
}

float lagrange(float const* h, float f) {
    float const ym1 = h[Current - 1], y0 = h[Current], y1 = h[Current + 1], y2 = h[Current + 2];
    return ym1 * (-f * (f - 1.0f) * (f - 2.0f) / 6.0f) + y0 * ((f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f) +
           y1 * (-f * (f + 1.0f) * (f - 2.0f) / 2.0f) + y2 * (f * (f + 1.0f) * (f - 1.0f) / 6.0f);
}

float hermite(float const* h, float f) {
    float const ym1 = h[Current - 1], y0 = h[Current], y1 = h[Current + 1], y2 = h[Current + 2];
    float const f2 = f * f, f3 = f2 * f;
    return ym1 * (-0.5f * f + f2 - 0.5f * f3) + y0 * (1.0f - 2.5f * f2 + 1.5f * f3) +
           y1 * (0.5f * f + 2.0f * f2 - 1.5f * f3) + y2 * (-0.5f * f2 + 0.5f * f3);
}

}  // namespace

void Voice::releaseBuffer() {
    if (buffer != nullptr) {
        buffer->stopPlaying();
        buffer = nullptr;
    }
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
    drainFrames_ = 0;
    playPosFactor = 0.0;
}

bool Voice::allStreamBuffersBusy() const { return ownBuffers_[0].isBusy() && ownBuffers_[1].isBusy(); }

float Voice::getPlayPos() const { return float(double(filePos_) * playPosFactor); }

void Voice::startPlayback() {
    Sample* sample = zone ? zone->sample() : nullptr;
    windowFrames_ = -999;
    windowRead_ = 0;
    windowWasFilled_ = false;
    sampleEnded_ = true;
    drainFrames_ = 0;
    std::memset(history_, 0, sizeof(history_));
    std::memset(hfState_, 0, sizeof(hfState_));
    std::memset(decimator_, 0, sizeof(decimator_));
    updateMod(0);
    std::copy(std::begin(targets_), std::end(targets_), std::begin(gains_));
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
        return;
    }
    sampleEnded_ = false;
    drainFrames_ = 4;
    requestNextBuffer();
    // Prime the history so that the start frame is the current one.
    for (int i = 0; i <= History - 1 - Current; ++i)
        advanceFrame();
}

void Voice::requestNextBuffer() {
    if (nextBuffer_ != nullptr || buffer == nullptr || zone == nullptr)
        return;
    Sample* sample = zone->sample();
    bool const looping = zone->loop && loopEnd > zone->loopStart;
    if (!reverse_) {
        int const end = zone->effectiveEnd();
        if (looping && buffer->endFrame >= int(loopEnd)) {
            nextBuffer_ = sample->acquirePreloadBuffer(zone->loopStart);
            return;
        }
        if (buffer->endFrame >= end)
            return;
    } else {
        int const start = looping ? zone->loopStart : zone->start;
        if (looping && buffer->startFrame <= zone->loopStart) {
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
        first = std::max(last - length, zone->loop ? zone->loopStart : zone->start);
    }
    if (first < last && server->requestRange(own, sample, first, last)) {
        nextBuffer_ = own;
        nextOwn_ ^= 1;
    }
}

bool Voice::nextBufferSlice() {
    if (zone == nullptr)
        return false;
    int const channels = std::max(1, channelCount);
    bool const looping = zone->loop && loopEnd > zone->loopStart;
    int available = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (buffer == nullptr)
            return false;
        int const limit = reverse_ ? (looping ? zone->loopStart : zone->start)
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
                return false;
            }
            filePos_ = reverse_ ? int(loopEnd) - 1 : zone->loopStart;
            if (buffer->contains(filePos_))
                continue;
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
            return false;
        }
        buffer->stopPlaying();
        buffer = next;
        requestNextBuffer();
    }
    if (available <= 0)
        return false;
    int frames = available < 65 ? available : 32;
    frames = std::min(frames, (WindowFloats - channels) / channels);
    float const gain = windowGain(quality);
    if (!buffer->toFloatBuffer(window_, filePos_, reverse_ ? -frames : frames, gain)) {
        releaseBuffer();
        return false;
    }
    filePos_ += reverse_ ? -frames : frames;
    windowFrames_ = frames;
    windowRead_ = 0;

    float const k = hfCoefficient(quality);
    bool const exact = quality == Eco && std::fabs(increment) == 1.0 && frac_ == 0.0;
    if (k > 0.0f && !exact) {
        for (int c = 0; c < channels && c < 8; ++c) {
            float y = hfState_[c];
            for (int i = 0; i < frames; ++i) {
                float& x = window_[i * channels + c];
                y += k * (x - y);
                x = y;
            }
            hfState_[c] = y;
        }
    }
    if (!windowWasFilled_) {
        windowWasFilled_ = true;
        if (group != nullptr && group->deglitchStart && frames > 1) {
            // A start in the middle of a waveform rises smoothly instead of clicking.
            for (int i = 0; i < frames; ++i) {
                float const t = float(i) / float(frames - 1);
                float const w = (3.0f - 2.0f * t) * t * t;
                for (int c = 0; c < channels; ++c)
                    window_[i * channels + c] *= w;
            }
        }
    }
    if (maxLength > 0) {
        maxLength -= frames;
        if (maxLength <= 0) {
            maxLength = 0;
            endCountdown();
        }
    }
    return true;
}

bool Voice::advanceFrame() {
    int const channels = std::min(std::max(1, channelCount), 8);
    float const* frame = nullptr;
    if (!sampleEnded_ && windowRead_ >= windowFrames_) {
        if (!nextBufferSlice())
            sampleEnded_ = true;
    }
    if (!sampleEnded_) {
        frame = window_ + windowRead_ * std::max(1, channelCount);
        ++windowRead_;
    } else if (drainFrames_ > 0) {
        --drainFrames_;  // let the last frames of the sample pass the interpolation window
    } else {
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        std::memmove(history_[c], history_[c] + 1, sizeof(float) * (History - 1));
        history_[c][History - 1] = frame ? frame[c] : 0.0f;
    }
    return true;
}

int Voice::renderFrames(float* const* out, int n, double inc, bool doubleRate) {
    int const channels = std::min(std::max(1, channelCount), 8);
    float taps[8];
    double lastKernelFrac = -1.0;
    for (int i = 0; i < n; ++i) {
        double const f = frac_;
        switch (quality) {
        case Mid:
        case High: {
            double const second = f + inc * 0.5;
            for (int c = 0; c < channels; ++c)
                out[c][i] = linear(history_[c], f) + linear(history_[c], std::min(second, 1.999));
            break;
        }
        case Lagrange:
            for (int c = 0; c < channels; ++c)
                out[c][i] = f == 0.0 ? history_[c][Current] : lagrange(history_[c], float(f));
            break;
        case Hermite:
            for (int c = 0; c < channels; ++c)
                out[c][i] = f == 0.0 ? history_[c][Current] : hermite(history_[c], float(f));
            break;
        case Sinc8:
            if (f != lastKernelFrac) {
                SincInterpolation::getKernel(f, taps);
                lastKernelFrac = f;
            }
            for (int c = 0; c < channels; ++c) {
                float const* h = history_[c];
                float sum = 0.0f;
                for (int t = 0; t < 8; ++t)
                    sum += taps[t] * h[t];
                out[c][i] = sum;
            }
            break;
        case Vintage:
            for (int c = 0; c < channels; ++c)
                out[c][i] = history_[c][Current];
            break;
        default:
            for (int c = 0; c < channels; ++c)
                out[c][i] = linear(history_[c], f);
            break;
        }
        frac_ += inc;
        while (frac_ >= 1.0) {
            frac_ -= 1.0;
            if (!advanceFrame())
                return i + 1;
        }
    }
    (void)doubleRate;
    return n;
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

void Voice::updateMod(int samples) {
    Instrument const* owner = group ? Instrument::of(group) : nullptr;
    float volume = (event ? event->volume : 1.0f) * (zone ? zone->gain : 1.0f) * crossfadeGain;
    float pan = float((group ? group->pan : 0.5) + (zone ? zone->panOffset : 0.0f) + (event ? event->pan : 0.0f));
    double const tune = (owner ? owner->getTune() : 0.0) + (group ? group->tuneOctaves : 0.0) +
                        (zone ? zone->tuneOctaves : 0.0);
    increment = std::exp2(tune) * baseRatio_;
    pan = std::clamp(pan, 0.0f, 1.0f);
    volume = std::max(volume, 0.0f);
    if (fading && samples > 0 && context != nullptr) {
        fadeGain += fadeStep * float(samples) / float(std::max(1, context->renderBlockSize));
        if (fadeStep > 0.0f && fadeGain >= 1.0f) {
            fadeGain = 1.0f;
            fading = false;
            fadeStep = 0.0f;
        }
    }
    volume *= std::clamp(fadeGain, 0.0f, 1.0f) * level;
    volume_ = volume;
    pan_ = pan;
    float const h = 0.828427f * (pan - pan * pan);
    targets_[0] = (1.0f - pan + h) * volume;
    targets_[1] = (pan + h) * volume;
    targets_[2] = 0.70710677f * volume;
}

bool Voice::render(Bus* voiceBus, Bus* groupBus, int n) {
    n = std::clamp(n, 0, 64);
    updateMod(n);
    int const channels = std::min(std::max(1, channelCount), 8);
    bool const doubleRate = quality == High;
    int const frames = doubleRate ? 2 * n : n;
    int produced = 0;
    if (!sampleEnded_ || drainFrames_ > 0) {
        double inc = doubleRate ? increment * 0.5 : increment;
        if (quality == Eco && std::fabs(inc) == 1.0 && frac_ != 0.0)
            inc += (0.18 - frac_) * 0.001 * inc;  // drift back onto whole frames
        produced = renderFrames(voiceBus->channels, frames, inc, doubleRate);
        played += produced;
    }
    for (int c = 0; c < channels; ++c)
        std::fill(voiceBus->channels[c] + produced, voiceBus->channels[c] + frames, 0.0f);
    if (doubleRate)
        downsample(voiceBus->channels, n);
    if (doubleRate)
        produced = (produced + 1) / 2;

    // Mix into the group bus with per-sample gain ramps towards the targets.
    float steps[3];
    for (int g = 0; g < 3; ++g)
        steps[g] = (targets_[g] - gains_[g]) / 64.0f;
    int const outChannels = std::max(2, channels);
    for (int c = 0; c < outChannels && c < groupBus->channelCount; ++c) {
        int const which = c == 0 ? 0 : c == 1 ? 1 : 2;
        float const* source = voiceBus->channels[c < channels ? c : 0];
        float* destination = groupBus->channels[c];
        float gain = gains_[which];
        float const step = steps[which];
        if (!groupBus->isActive(c)) {
            std::fill(destination, destination + n, 0.0f);
            groupBus->setActive(c);
        }
        for (int i = 0; i < n; ++i) {
            gain += step;
            destination[i] += source[i] * gain;
        }
    }
    for (int g = 0; g < 3; ++g)
        gains_[g] += steps[g] * float(n);

    if (fading && fadeStep < 0.0f && volume_ < SilenceLevel)
        return false;
    return produced > 0;
}

}  // namespace tarvo
