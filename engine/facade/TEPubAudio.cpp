// The facade's audio-thread calls. Nothing here allocates or waits: the
// render lock is only tried, and what cannot reach the instrument now waits
// in a fixed queue for the next render call that gets the lock.

#include <algorithm>
#include <cstring>

#include "engine/content/DiskStreamServer.h"
#include "engine/dsp/Bus.h"
#include "engine/facade/TEPub.h"
#include "engine/model/Context.h"
#include "engine/voice/Instrument.h"

namespace tarvo {

void TEPub::setOfflineRenderingMode(bool offline) noexcept {
    offline_.store(offline, std::memory_order_release);
    if (context_ != nullptr)
        context_->offlineRendering = offline;
    if (streamServer_ != nullptr)
        streamServer_->offlineRendering(offline);
}

void TEPub::sendMidi(int status, int data1, int data2, float tuneSemitones) noexcept {
    TryRenderLock lock(renderLock_);
    if (lock.held() && instrument_ != nullptr) {
        advanceClock();
        applyHostValues();  // the host set them before this message arrived
        deliverPendingMidi();
        // The message arrives after the samples of this block rendered so far:
        // the scripts see it at that position, not at the block's start.
        context_->blockOffset = blockFill_;
        instrument_->midi(MIDI{status, data1, data2}, tuneSemitones);
        context_->blockOffset = 0;
        return;
    }
    // The message thread is changing the module tree: keep the message for
    // the instrument that is there once it is done.
    if (pendingCount_ == PendingMidiCapacity) {
        ++droppedMidi_;
        return;
    }
    pending_[pendingCount_++] = PendingMidi{status, data1, data2, tuneSemitones};
}

void TEPub::deliverPendingMidi() noexcept {
    for (int i = 0; i < pendingCount_; ++i)
        instrument_->midi(MIDI{pending_[i].status, pending_[i].data1, pending_[i].data2}, pending_[i].tune);
    pendingCount_ = 0;
}

void TEPub::receiveMidi(unsigned char const* bytes, float tuneSemitones) noexcept {
    if (bytes != nullptr)
        sendMidi(bytes[0], bytes[1], bytes[2], tuneSemitones);
}

void TEPub::receiveMidi(int status, int data1, int data2, float tuneSemitones) noexcept {
    sendMidi(status, data1, data2, tuneSemitones);
}

void TEPub::advanceClock() noexcept {
    // Render lock held: the message thread may be reading the context. Only
    // finished blocks count; the current block's samples are its offset.
    int64_t const samples = pendingSamples_;
    pendingSamples_ = 0;
    if (samples <= 0)
        return;
    context_->sampleCounter += samples;
    context_->songPosition += double(samples) * context_->beatsPerSample;
}

void TEPub::syncToHostTransport(TransportInfo const& transport) noexcept {
    if (!(transport.tempo > 0.0) || int64_t(transport.numerator) * int64_t(transport.denominator) < 1)
        return;
    // The context is shared with the message thread (instrument loading):
    // it changes only under the render lock. While the lock is busy the
    // transport waits for the next render call that gets it.
    TryRenderLock lock(renderLock_);
    if (!lock.held()) {
        pendingTransport_ = transport;
        transportPending_ = true;
        return;
    }
    transportPending_ = false;
    applyTransport(transport);
}

void TEPub::applyTransport(TransportInfo const& transport) noexcept {
    Context& context = *context_;
    advanceClock();
    bool changed = false;
    bool stopped = false;
    if (transport.tempo != context.tempo) {
        context.setTempo(transport.tempo);
        changed = true;
    }
    if (transport.numerator != context.timeSigNumerator || transport.denominator != context.timeSigDenominator) {
        context.timeSigNumerator = transport.numerator;
        context.timeSigDenominator = transport.denominator;
        changed = true;
    }
    if (transport.barStart != context.barStart) {
        context.barStart = transport.barStart;
        changed = true;
    }
    if (transport.playing != context.playing) {
        stopped = context.playing && !transport.playing;
        context.playing = transport.playing;
        changed = true;
    }
    // The clock reads the start of the render block in progress: the host's
    // position is where the coming samples start, after the ones of this
    // render block rendered so far.
    if (transport.playing)
        context.songPosition = transport.songPosition - double(blockFill_) * context.beatsPerSample;
    if (changed)
        ++context.syncCounter;
    if (instrument_ == nullptr)
        return;
    if (stopped) {
        // All notes off: the host's transport stopped.
        deliverPendingMidi();
        context.blockOffset = blockFill_;
        instrument_->midi(MIDI{0xB0, 123, 0}, 0.0f);
        context.blockOffset = 0;
    }
    if (changed)
        instrument_->renderVoices(0, 0);  // lets the scripts see the new transport at once
}

void TEPub::silenceOutputs(int offset, int length) noexcept {
    if (offset < 0 || length <= 0)
        return;
    for (Bus* bus : outputTable_)
        for (int c = 0; c < bus->channelCount; ++c)
            if (bus->channels[c] != nullptr)
                std::memset(bus->channels[c] + offset, 0, sizeof(float) * size_t(length));
}

void TEPub::renderVoices(int offset, int length) noexcept {
    if (offset == 0) {
        // The samples of the finished block count once the lock is held.
        pendingSamples_ += blockFill_;
        blockFill_ = 0;
        for (Bus* bus : outputTable_)
            bus->activeMask = 0;
        // Offline rendering must never play stale stream data, so it waits
        // for the disk work that is pending (this is the one place it may).
        if (offline_.load(std::memory_order_acquire) && streamServer_ != nullptr)
            streamServer_->waiting();
    }
    {
        TryRenderLock lock(renderLock_);
        if (lock.held()) {
            advanceClock();
            if (transportPending_) {
                transportPending_ = false;
                applyTransport(pendingTransport_);
            }
        }
        if (lock.held() && instrument_ != nullptr) {
            applyHostValues();
            deliverPendingMidi();
            instrument_->renderVoices(offset, length);
        } else {
            silenceOutputs(offset, length);
        }
    }
    // Time moves by the samples actually rendered (a block split at MIDI
    // events is several calls); it is counted when the next block starts, so
    // during a block the clock reads the block's start and the offset adds to it.
    blockFill_ = std::max(blockFill_, offset + std::max(length, 0));
}

void TEPub::renderEffects(int length) noexcept {
    {
        TryRenderLock lock(renderLock_);
        if (lock.held() && instrument_ != nullptr)
            instrument_->renderEffects(length);
    }
    // Channels nothing wrote this block would otherwise hand the host
    // whatever its buffers held.
    for (Bus* bus : outputTable_)
        for (int c = 0; c < bus->channelCount; ++c)
            if (!bus->isActive(c) && bus->channels[c] != nullptr && length > 0)
                std::memset(bus->channels[c], 0, sizeof(float) * size_t(length));
}

bool TEPub::audioInput(float const** channels, int count, int length, int n) noexcept {
    if (channels == nullptr || count <= 0 || length <= 0)
        return false;
    TryRenderLock lock(renderLock_);
    if (!lock.held() || instrument_ == nullptr)
        return false;
    float gain = 1.0f;
    Bus* bus = instrument_->getBus(-(n + 1), gain);
    if (bus == nullptr)
        return false;
    int const frames = std::min(length, bus->length);
    int const used = std::min(count, bus->channelCount);
    for (int c = 0; c < used; ++c) {
        float* out = bus->channels[c];
        float const* in = channels[c];
        if (out == nullptr || in == nullptr)
            continue;
        if (bus->isActive(c)) {
            for (int i = 0; i < frames; ++i)
                out[i] += in[i];
        } else {
            std::memcpy(out, in, sizeof(float) * size_t(frames));
            bus->setActive(c);
        }
    }
    return true;
}

int TEPub::getActiveOutputs() const noexcept {
    int mask = 0;
    for (size_t i = 0; i < outputTable_.size() && i < 31; ++i)
        if (outputTable_[i]->activeMask != 0)
            mask |= 1 << i;
    return mask;
}

}  // namespace tarvo
