#pragma once
// Delay lines shared by the delay, modulation and reverb effects.
//
// DelayLine: a ring of `length` floats plus `extra` guard floats that repeat
// the first ones, so an interpolated read at the end of the ring stays inside
// the buffer. The write index runs backwards: advance() moves it one slot down
// (wrapping), store() writes the current sample there, and the sample written
// d samples ago sits at write + d.
//
// DelayMod: a moving read tap (its line needs at least one guard float). Its distance behind the write index is a whole
// number of slots plus a fraction; each half-step lowers the fraction by
// `speed` (0.5 keeps the distance while the write index moves one slot per
// sample, more shortens it, less lengthens it). setTarget() picks the speed
// that reaches a target distance at the end of an n-sample block, clamped to
// 0.25..1 so the pitch never bends backwards or by more than an octave up.
//
// AllpassDelay: a Schroeder all-pass of a settable delay inside a fixed ring,
// H(z) = (g + z^-D) / (1 + g z^-D).
//
// init() allocates: message thread or initAudio only. Everything else runs on
// the audio thread without allocating.

#include <algorithm>
#include <vector>

namespace tarvo {

class DelayLine {
public:
    // Reallocates only when length + extra changes; always clears.
    void init(int length, int extra);
    void clear();

    void advance() { write = write == 0 ? length - 1 : write - 1; }
    void store(float x) {
        buffer[size_t(write)] = x;
        if (write < extra)
            buffer[size_t(length + write)] = x;
    }
    // The sample written `delay` samples ago (0 = the current slot).
    float tap(int delay) const {
        int index = write + delay;
        if (index >= length)
            index -= length;
        return buffer[size_t(index)];
    }
    int wrap(int index) const { return index >= length ? index - length : index; }

    std::vector<float> buffer;
    int write = 0;
    int length = 0;
    int extra = 0;
};

class DelayMod {
public:
    static constexpr float MinSpeed = 0.25f;
    static constexpr float MaxSpeed = 1.0f;

    // Places the tap `delay` samples behind the write index, speed 0.5.
    void init(DelayLine& line, float delay);
    // Current distance behind the write index in samples.
    float distance() const {
        int d = position - line_->write;
        if (d < 0)
            d += line_->length;
        return float(d) + fraction;
    }
    // Speed that reaches `target` samples of delay after n more samples.
    void setTarget(float target, int n) {
        speed = std::clamp(0.5f + (distance() - target) * 0.5f / float(n), MinSpeed, MaxSpeed);
    }
    // One half-step and a linearly interpolated read at the new place.
    float halfStep() {
        fraction -= speed;
        if (fraction < 0.0f) {
            fraction += 1.0f;
            position = position == 0 ? line_->length - 1 : position - 1;
        }
        float const* b = line_->buffer.data();
        return b[position] + (b[position + 1] - b[position]) * fraction;
    }

    int position = 0;
    float fraction = 0.0f;
    float speed = 0.5f;

private:
    DelayLine* line_ = nullptr;
};

class AllpassDelay {
public:
    // A ring of `length` floats (cleared) and the feedback gain.
    void init(int length, float feedback);
    void clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }
    // Delay in samples, kept within 1..length - 1.
    void setDelay(int delay) {
        delay = std::clamp(delay, 1, std::max(1, length_ - 1));
        read_ = write_ + delay;
        if (read_ >= length_)
            read_ -= length_;
        delay_ = delay;
    }
    void setFeedback(float feedback) { feedback_ = feedback; }
    int delay() const { return delay_; }
    int capacity() const { return length_; }

    float process(float x) {
        float const s = buffer_[size_t(read_)];
        float const y = feedback_ * x + s;
        buffer_[size_t(write_)] = x - feedback_ * y;
        write_ = write_ == 0 ? length_ - 1 : write_ - 1;
        read_ = read_ == 0 ? length_ - 1 : read_ - 1;
        return y;
    }

private:
    std::vector<float> buffer_;
    int write_ = 0;
    int read_ = 1;
    int length_ = 0;
    int delay_ = 1;
    float feedback_ = 0.0f;
};

}  // namespace tarvo
