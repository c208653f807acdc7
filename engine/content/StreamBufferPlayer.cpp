/*
 * init takes the sample's first preload buffer and maps the zone's start, loop and end frames to
 * positions relative to that buffer, clamped to [0, length]. fetch steps one frame at a time,
 * wraps the position inside the inclusive loop, and reads through the buffer's toFloatBuffer.
 * reset gives back the buffer's use count.
 */
#include "engine/content/StreamBufferPlayer.h"

#include <algorithm>

#include "engine/content/StreamBuffer.h"
#include "engine/voice/Sample.h"
#include "engine/voice/Zone.h"

namespace tarvo {

bool StreamBufferPlayer::init(Sample* sample, Zone* zone) {
    reset();
    if (!sample || !zone)
        return false;
    StreamBuffer* buffer = sample->acquireFirstPreloadBuffer();
    if (!buffer)
        return false;
    buffer_ = buffer;
    channels_ = sample->channels;
    length_ = buffer->frames();
    int const base = buffer->startFrame;
    // Positions are clamped to the buffer. With base 0 and length 100, frame 150 becomes 100 and
    // frame -5 becomes 0.
    auto relative = [&](int64_t frame) { return int(std::clamp<int64_t>(frame - base, 0, length_)); };
    loop_ = zone->loop != 0;
    start_ = relative(zone->start);
    loopStart_ = relative(zone->loopStart);
    int64_t const loopLength = int64_t(zone->loopEnd) - zone->loopStart;
    // The loop end is stored inclusive. A zone loop of 10..20 gives loopEnd_ 19.
    loopEnd_ = loop_ ? relative(int64_t(zone->loopStart) + loopLength - 1) : relative(zone->end);
    // An inverted loop turns looping off, which also keeps the modulus below from reaching zero.
    if (loopEnd_ < loopStart_)
        loop_ = false;
    return true;
}

void StreamBufferPlayer::reset() noexcept {
    if (buffer_)
        buffer_->stopPlaying();
    buffer_ = nullptr;
    channels_ = 0;
}

bool StreamBufferPlayer::readFrame(float* out, int position) const noexcept {
    if (position < 0 || position >= length_ ||
        !buffer_->toFloatBuffer(out, buffer_->startFrame + position, 1, 1.0f)) {
        std::fill(out, out + channels_, 0.0f);
        return false;
    }
    return true;
}

int StreamBufferPlayer::fetch(float* out, int frames, int& position) noexcept {
    if (!buffer_ || channels_ < 1 || !out)
        return 0;
    int const step = frames < 0 ? -1 : 1;
    int const count = frames < 0 ? -frames : frames;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (loop_) {
            // With loopStart_ 10 and loopEnd_ 19 the loop length is 10. Position 23 maps to 10 + 3
            // % 10 = 13, and going backwards, position 7 maps to 19 - 2 % 10 = 17.
            if (step > 0 && position > loopEnd_)
                position = loopStart_ + (position - loopEnd_ - 1) % (loopEnd_ - loopStart_ + 1);
            else if (step < 0 && position < loopStart_)
                position = loopEnd_ - (loopStart_ - position - 1) % (loopEnd_ - loopStart_ + 1);
        }
        // Unreadable frames are written as zeros. The result reports whether any frame was read.
        any = readFrame(out + size_t(i) * size_t(channels_), position) || any;
        position += step;
    }
    // The extra frame after the last one repeats it for interpolation.
    if (count > 0)
        std::copy(out + size_t(count - 1) * size_t(channels_), out + size_t(count) * size_t(channels_),
                  out + size_t(count) * size_t(channels_));
    return any ? channels_ : 0;
}

}  // namespace tarvo
