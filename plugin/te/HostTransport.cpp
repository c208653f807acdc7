/*
 * Keeps a running musical position built from partial host reports. report() stores the tempo,
 * metre and speed it finds valid, then rebuilds the bar start and the beat within the bar from the
 * most exact position given. advance() moves that beat on by rendered samples at the stored tempo
 * and speed. info() converts beats of the metre's unit into quarter notes for the engine. A
 * file-scope pointer carries an LV2TimeInput from the entry point to the processor factory, and
 * taking it clears it.
 */
#include "plugin/te/HostTransport.h"

#include <cmath>

namespace tesk {
namespace {

LV2TimeInput* pendingInput = nullptr;

bool usable(const std::optional<double>& value)
{
    // NaN or infinite fields count as absent, so one bad field cannot corrupt the stored state.
    return value.has_value() && std::isfinite(*value);
}

}  // namespace

void HostTransport::setSampleRate(double rate) noexcept
{
    if (rate > 0.0 && std::isfinite(rate))
        sampleRate = rate;
}

void HostTransport::report(const PositionReport& position) noexcept
{
    if (usable(position.beatsPerMinute) && *position.beatsPerMinute > 0.0)
        beatsPerMinute = *position.beatsPerMinute;
    if (usable(position.beatsPerBar) && *position.beatsPerBar >= 1.0)
        beatsPerBar = *position.beatsPerBar;
    if (position.beatUnit.has_value() && *position.beatUnit >= 1 && *position.beatUnit <= 128)
        beatUnit = *position.beatUnit;
    if (usable(position.speed))
        speed = *position.speed;

    // Most exact first: the beat within the bar with the beat count or bar
    // number it belongs to; then the beat count alone; the bar alone; the
    // frame at the current tempo last.
    if (usable(position.barBeat)) {
        beatInBar = *position.barBeat;
        if (usable(position.beat))
            barStartBeat = *position.beat - *position.barBeat;
        else if (position.bar.has_value())
            barStartBeat = static_cast<double>(*position.bar) * beatsPerBar;
    } else if (usable(position.beat)) {
        // For example, beat 10.5 in 4/4 gives floor(2.625) * 4 = 8 as the bar start, leaving 2.5
        // in the bar.
        barStartBeat = std::floor(*position.beat / beatsPerBar) * beatsPerBar;
        beatInBar = *position.beat - barStartBeat;
    } else if (position.bar.has_value()) {
        barStartBeat = static_cast<double>(*position.bar) * beatsPerBar;
        beatInBar = 0.0;
    } else if (position.frame.has_value()) {
        // For example, 96000 frames at 48000 Hz and 120 bpm is 2 seconds, which is 4 beats.
        const double beat = static_cast<double>(*position.frame) / sampleRate * beatsPerMinute / 60.0;
        barStartBeat = std::floor(beat / beatsPerBar) * beatsPerBar;
        beatInBar = beat - barStartBeat;
    } else if (!hasPosition) {
        return;  // tempo or speed alone: no position yet
    }
    normaliseBar();
    hasPosition = true;
}

void HostTransport::advance(int64_t samples) noexcept
{
    // Negative samples move the position back, and normaliseBar then steps the bar start back.
    if (!hasPosition || speed == 0.0 || samples == 0)
        return;
    beatInBar += static_cast<double>(samples) / sampleRate * beatsPerMinute / 60.0 * speed;
    normaliseBar();
}

void HostTransport::normaliseBar() noexcept
{
    if (beatInBar >= 0.0 && beatInBar < beatsPerBar)
        return;
    // For example, beatInBar -0.5 in 4/4 gives bars = -1, moving the bar start back 4 and
    // beatInBar to 3.5.
    const double bars = std::floor(beatInBar / beatsPerBar);
    barStartBeat += bars * beatsPerBar;
    beatInBar -= bars * beatsPerBar;
    // Rounding can leave a value a hair outside [0, beatsPerBar).
    if (beatInBar >= beatsPerBar || beatInBar < 0.0) {
        barStartBeat += beatInBar < 0.0 ? -beatsPerBar : beatsPerBar;
        beatInBar = beatInBar < 0.0 ? beatInBar + beatsPerBar : beatInBar - beatsPerBar;
    }
}

tarvo::TEPub::TransportInfo HostTransport::info() const noexcept
{
    tarvo::TEPub::TransportInfo info;
    // In 6/8 this factor is 0.5, so 120 eighths per minute becomes 60 quarters.
    info.tempo = beatsPerMinute * quartersPerBeat();
    info.numerator = static_cast<int32_t>(std::lround(beatsPerBar));
    info.denominator = beatUnit;
    info.barStart = barStartBeat * quartersPerBeat();
    info.songPosition = (barStartBeat + beatInBar) * quartersPerBeat();
    info.playing = speed != 0.0;
    return info;
}

void setPendingLV2TimeInput(LV2TimeInput* input)
{
    pendingInput = input;
}

LV2TimeInput* takePendingLV2TimeInput()
{
    auto* input = pendingInput;
    // Clearing the pointer stops a later creation from picking up this instance's input.
    pendingInput = nullptr;
    return input;
}

}  // namespace tesk
