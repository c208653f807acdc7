/*
 * Sizes and clears the delay rings, and places a moving read tap on a line.
 */
#include "engine/dsp/blocks/DelayLine.h"

namespace tarvo {

void DelayLine::init(int newLength, int newExtra) {
    newLength = std::max(newLength, 2);
    // Example: init(1, 5) gives length 2, extra 2 and a 4-float buffer.
    newExtra = std::clamp(newExtra, 0, newLength);
    if (buffer.size() != size_t(newLength + newExtra))
        buffer.assign(size_t(newLength + newExtra), 0.0f);
    length = newLength;
    extra = newExtra;
    write = 0;
    clear();
}

void DelayLine::clear() { std::fill(buffer.begin(), buffer.end(), 0.0f); }

void DelayMod::init(DelayLine& line, float delay) {
    line_ = &line;
    delay = std::clamp(delay, 0.0f, float(line.length - 1));
    int const whole = int(delay);
    // Example: delay 10.3 with write 5 and length 100 puts the tap at slot 15 with fraction 0.3.
    position = line.wrap(line.write + whole);
    fraction = delay - float(whole);
    speed = 0.5f;
}

void AllpassDelay::init(int length, float feedback) {
    length_ = std::max(length, 2);
    if (buffer_.size() != size_t(length_))
        buffer_.assign(size_t(length_), 0.0f);
    clear();
    // write_ must be reset before setDelay, which places read_ from it and clamps the old delay to
    // the new length.
    write_ = 0;
    feedback_ = feedback;
    setDelay(delay_);
}

}  // namespace tarvo
