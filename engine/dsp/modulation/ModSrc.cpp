/*
 * preInit binds a copy to its source and places it in the cycle; update then advances position by
 * elapsed time times rate, entering later segments through setStep, wrapping from loopEnd to
 * loopStart and writing the value to slots[0]; release jumps to the segments after loopEnd. A
 * segment's value is startLevel + scale * (e^(curveRate p) - 1), with scale chosen so it reaches
 * endLevel at p = length. A changed changeCounter on the source makes the next update re-run
 * preInit.
 */
#include "engine/dsp/modulation/ModSrc.h"

#include <algorithm>
#include <cmath>

#include "engine/model/Context.h"
#include "engine/model/RandomSource.h"

namespace tarvo {
namespace {

// Time inputs work on the logarithmic time knob: e^(7.45228 x) spans 0.01 s
// to 16 s. Below 0.01 s the knob is linear; 0.07 t + 0.0093 joins it there
// (0.01 at t = 0.01) and (f - 0.0093) / 0.07 maps back exactly.
constexpr double TimeLogScale = 7.45228;
constexpr double LinearLimit = 0.01;
constexpr double LinearSlope = 0.07;
constexpr double LinearFloor = 0.0093;

// A cycle position in 0..length, also for negative or huge clocks.
double wrap(double x, double length) {
    if (!(length > 0.0) || !std::isfinite(x))
        return 0.0;
    double r = std::fmod(x, length);
    if (r < 0.0)
        r += length;
    // Adding length to a tiny negative remainder can round up to length: x = -1e-20, length 1
    // gives 1.0, returned as 0.
    return r >= length ? 0.0 : r;
}

}  // namespace

int ModSrc::count() const { return source ? std::max(0, source->segmentCount) : 0; }

// Example: t = 1 s, m = 0.1 gives about 2.107 s; t = 0.005 maps to 0.00965 on the knob, times
// e^0.745 gives 0.0203, which is returned as is.
double ModSrc::scaledTime(double t, double m) {
    double f = t >= LinearLimit ? t : LinearSlope * t + LinearFloor;
    f *= std::exp(TimeLogScale * m);
    if (f < LinearLimit)
        f = f < LinearFloor ? 0.0 : (f - LinearFloor) / LinearSlope;
    return f;
}

double ModSrc::randomLevel() const {
    // Without a generator u is 0 and the level is 1; the draw is scaled by 1/2^30.
    uint32_t const u = random != nullptr ? random->next31() : 0u;
    return 1.0 - source->randomAmount * double(u) * (1.0 / 1073741824.0);
}

double ModSrc::valueAt(double p) const { return startLevel + scale * std::expm1(p * curveRate); }

void ModSrc::clearInputs() {
    // Only the first inputCount slots are cleared, capped at MaxInputs.
    for (int k = 0; k < inputCount && k < ModSource::MaxInputs; ++k)
        slots[1 + k] = 0.0f;
}

void ModSrc::setStep(int i, bool fromCurrent) {
    ModSource const& s = *source;
    int const n = count();
    int const loopEnd = std::clamp(int(s.loopEnd), 0, n);
    // Past the last segment with a release part means the release has ended: the copy finishes and
    // holds endLevel.
    if (i >= n) {
        if (loopEnd < n) {
            finished = 1;
            startLevel = endLevel;
            scale = 0.0;
            curveRate = 0.0;
            position = 0.0;
            length = 1.0;
            return;
        }
        i = std::clamp(int(s.loopStart), 0, std::max(0, n - 1));
    }
    if (n == 0) {
        startLevel = endLevel = scale = curveRate = 0.0;
        length = 1.0;
        return;
    }
    index = i;
    // fromCurrent continues from the present value, so a release or a held loop starts without a
    // jump.
    startLevel = fromCurrent ? double(value) : endLevel;
    ModSegment const& segment = s.segments[i];
    double t = std::max(0.0, segment.time);
    if (i <= 4) {
        int const slot = s.inputMap[5 + i];
        // The bound also rejects NoInput (99).
        if (slot < ModSource::MaxInputs && input(slot) != 0.0f)
            t = scaledTime(t, input(slot));
    }
    length = t;
    double const curve = ModCurve::sanitize(segment.curve);
    // Reading i + 1 relies on the table holding count + 1 entries.
    endLevel = s.segments[i + 1].level;
    if (i <= 3) {
        int const slot = s.inputMap[i + 1];
        if (slot < ModSource::MaxInputs && input(slot) != 0.0f)
            endLevel += input(slot);
    }
    // A curved segment glides from the current value to a new random level (Drift); a hold segment
    // jumps to it and stays (Random).
    if (s.randomAmount > 0.0) {
        double const level = randomLevel();
        if (curve != 0.0) {
            endLevel = level;
            startLevel = value;
        } else {
            startLevel = level;
        }
    } else if (s.endsSilent && i == s.loopStart && startLevel == 0.0) {
        finished = 1;
    }
    // Dividing by e^curve - 1 makes valueAt(length) equal endLevel exactly; curve 0 gives scale 0,
    // so the value holds startLevel.
    scale = curve != 0.0 ? (endLevel - startLevel) / std::expm1(curve) : 0.0;
    // A zero length gives rate 0, so the value stays at startLevel and update leaves the segment
    // at once.
    curveRate = length > 0.0 ? curve / length : 0.0;
}

void ModSrc::preInit(ModSource* from, Context* context, RandomSource* generator) {
    source = from;
    random = generator;
    finished = 0;
    position = 0.0;
    index = 0;
    scale = 0.0;
    curveRate = 0.0;
    length = 1.0;
    if (from == nullptr) {
        output() = value = 0.0f;
        return;
    }
    // Only the first copy to start sets the source's context; update later restarts through it.
    if (from->context == nullptr)
        from->context = context;
    sync = from->syncMode != 0;
    changeSnapshot = from->changeCounter;
    int const n = count();
    if (n == 0) {
        startLevel = endLevel = 0.0;
        output() = value = 0.0f;
    } else if (from->retrigger && from->startPhase == 0.0) {
        startLevel = endLevel = from->segments[0].level;
        output() = value = float(startLevel);
    } else {
        // Input slot 1 scales the start phase: startPhase 0.25 with an input of 1 starts at 0.5.
        double phase = wrap((1.0 + input(1)) * from->startPhase, 1.0);
        if (!from->retrigger && context != nullptr) {
            // The running clock: beats of the song, or seconds of 64-bit samples
            // (the 32-bit counter would wrap after hours and jump the phase).
            phase += sync ? from->rate * context->songPosition
                          : from->rate * (double(context->sampleCounter) / double(context->sampleRate));
        }
        phase = wrap(phase, from->cycleLength);
        int i = 0;
        // Subtracts segment times until the phase lies inside one; the last segment takes any
        // remainder. Sine at 0.6 lands in segment 2 at 0.1.
        while (i < n - 1 && phase >= std::max(0.0, from->segments[i].time)) {
            phase -= std::max(0.0, from->segments[i].time);
            ++i;
        }
        endLevel = from->segments[i].level;
        setStep(i, false);
        // A time input may make the segment shorter than the leftover phase.
        position = std::min(phase, length);
        value = float(valueAt(position));
        output() = value;
    }
    for (int k = 0; k < ModSource::MaxInputs; ++k)
        slots[1 + k] = 0.0f;
}

void ModSrc::restart() {
    if (source == nullptr || count() == 0)
        return;
    int const slot = source->inputMap[0];
    double level = source->segments[0].level;
    if (slot < ModSource::MaxInputs && input(slot) != 0.0f)
        level += input(slot);
    endLevel = level;
    setStep(0, false);
    position = 0.0;
    value = float(startLevel);
}

void ModSrc::release() {
    if (source == nullptr || finished)
        return;
    int const n = count();
    int const loopStart = source->loopStart;
    int const loopEnd = source->loopEnd;
    if (!(loopStart < loopEnd && loopEnd < n))
        return;  // no release part: LFOs and step sequences ignore note-off
    position = 0.0;
    // Entering segment loopEnd from the current value starts the release where the envelope is,
    // even mid-attack.
    setStep(loopEnd, true);
}

void ModSrc::update(double seconds, double beats) {
    if (source == nullptr)
        return;
    ModSource const& s = *source;
    // After a change of the source, the copy restarts from preInit; random sources also draw a
    // fresh value, and a copy placed at segment 0 restarts with its point-0 input.
    if (s.changeCounter != changeSnapshot) {
        preInit(source, s.context, random);
        if (s.randomAmount > 0.0)
            value = float(randomLevel());
        if (position == 0.0 && index == 0)
            restart();
    }
    int const n = count();
    if (finished || n == 0) {
        output() = value;
        clearInputs();
        return;
    }
    // Input slot 0 (Rate) scales speed by 10^input: an input of 1 runs ten times faster.
    double step = (sync ? beats : seconds) * s.rate;
    if (input(0) != 0.0f)
        step *= std::pow(10.0, double(input(0)));
    // Non-finite or negative steps are ignored, so position never moves back.
    if (std::isfinite(step) && step > 0.0)
        position += step;
    int const loopStart = std::clamp(int(s.loopStart), 0, n);
    int const loopEnd = std::clamp(int(s.loopEnd), 0, n);
    int wraps = 0;
    // Each pass either leaves a segment or stops; the bound only guards
    // tables whose every segment has no length.
    for (int guard = 0; position >= length && !finished; ++guard) {
        position -= length;
        if (guard > 4 * n + 8) {
            position = 0.0;
            break;
        }
        int const next = index + 1;
        if (next == loopEnd) {
            // Without holdAtSustain the loop restarts from loopStart's own level; with it, from
            // the current value.
            if (!s.holdAtSustain)
                endLevel = s.segments[loopStart].level;
            setStep(loopStart, s.holdAtSustain);
            // A second wrap in one update stops at the loop's start: a loop of
            // zero-length segments would otherwise wrap forever.
            if (++wraps >= 2) {
                position = 0.0;
                break;
            }
        } else {
            setStep(next, false);
        }
    }
    if (!std::isfinite(position))
        position = 0.0;
    value = float(valueAt(std::min(position, length)));
    if (!std::isfinite(value))
        value = 0.0f;
    output() = value;
    clearInputs();
}

}  // namespace tarvo
