/*
 * Starts and ends a voice's note. noteOn resets the per-note state, puts the voice at the head of
 * the event's voice list, and works out the pitch increment and the key and velocity crossfade
 * gain. It then places the start and the loop in use, sets the script play length and starts
 * playback. Release, steal, kill and end of play length all end in a fade, set through fadeStep, a
 * gain change per render block; endCountdown sets its own linear step.
 */
#include "engine/voice/Voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/Context.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

// One zone crossfade edge: x in 0..1 across the fade, shaped by the curve factor.
float crossfade(int distance, int fadeWidth, float curve) {
    // The +1 on both sides keeps x inside (0, 1): width 3 gives 0.25, 0.5 and 0.75 for distances 0
    // to 2. Curve 0 is linear. Curve 1 gives x squared (0.25 becomes 0.0625).
    float const x = float(distance + 1) / float(fadeWidth + 1);
    return x + (x - 1.0f) * x * curve;
}

}  // namespace

Voice::Voice(int extraBytes) { growExtraBuffer(extraBytes); }

Voice::~Voice() { delete[] extra_; }

void Voice::growExtraBuffer(int bytes) {
    // The buffer only grows; a growth discards the old contents and zeroes the new memory.
    if (bytes <= extraBytes_)
        return;
    delete[] extra_;
    extra_ = new char[size_t(bytes)]();
    extraBytes_ = bytes;
}

bool Voice::heldByPedal() const { return event != nullptr && event->ref == ScriptEvent::RefHeldByPedal; }

float Voice::stealLevel() const {
    float value = level * fadeGain;
    // A voice still in its attack ranks louder: level 0.5 with attack progress 0.25 counts as
    // 1.25, above a sustained voice at 1.0.
    if (attackProgress < 1.0f)
        value += 1.0f - attackProgress;
    return value;
}

void Voice::noteOn(ScriptEvent* ev, Zone* z) {
    event = ev;
    // The voice goes to the front of the event's list.
    nextInEvent = ev->voices;
    ev->voices = this;
    zone = z;
    state = Playing;
    sampleEnded_ = true;
    zerosLeft_ = 0;
    windowFrames_ = 0;
    key = ev->note + ev->tune * 12.0;
    quality = group ? group->quality : 3;
    releaseFlag = false;
    releaseVelocity = 0.0f;
    releaseTimer = 0.0f;
    ownRelease = false;
    fadeStep = 0.0f;
    fading = false;
    played = 0;
    maxLength = 0;
    position = 0.0;
    playPosFactor = 0.0;
    level = 1.0f;
    attackProgress = 1.0f;
    modSrcCount_ = 0;
    sliceLeft_ = 0;
    slicePos_ = 0;
    modCount_ = 0;
    modSourcePart_ = 0;
    ampEnv_ = nullptr;
    releaseBuffer();

    // Scripts may start a note with a fade-in (the gain rises by r per
    // block from 0) or ask for a fade-out before the voice existed.
    float const pending = ev->pendingFadeRate;
    // A pending fade-in of rate r starts the gain at -r, one step below zero. A pending fade-out
    // (negative rate) starts from full gain and takes the event's choice of whether it stops the
    // voice.
    fadeGain = pending > 0.0f ? -pending : 1.0f;
    fadeStops = true;
    if (pending != 0.0f) {
        fadeStep = pending;
        fading = true;
        if (pending < 0.0f)
            fadeStops = ev->pendingFadeStops;
    }

    // modKey is octaves from note 60 (72 gives 1.0), and velocity 1..127 maps to 0..1.
    modKey = float((ev->note - 60.0) / 12.0);
    modVelocity = float((ev->value - 1) / 126.0);
    noteKey_ = std::clamp(ev->note, 0, 127);
    noteVelocity_ = std::clamp(ev->value, 0, 127);
    if (ev->isRelease())
        takeReleaseValues(ev);

    int64_t const frames = z ? z->sampleFrames() : 0;
    channelCount = z ? z->sampleChannels() : 0;
    renderedChannels = std::min(channelCount, 8);
    // The voice then keeps playPosFactor 0 and no buffer.
    if (z == nullptr || frames <= 0 || context == nullptr)
        return;  // nothing to play: finishes at its first render

    playPosFactor = 1.0 / double(frames);
    // For note 72 on root 60, tracking 100 and equal rates, the increment is 2. Tracking 50 gives
    // 2^0.5.
    double const tracking = group ? group->tracking : 100.0;
    // The event's tune is not part of the tracked note: modulation adds it
    // every slice, so it counts once and works with any Tracking.
    increment = std::pow(2.0, (ev->note - z->rootKey) * tracking / 100.0 / 12.0) * z->sampleRate() /
                double(context->sampleRate);

    // Starts at the centre pan factor. The low edge is checked before the high one, and key uses
    // the rounded tuned key. For lowKey 36, fade 4, key 37 and curve 0, the gain becomes 0.7071 *
    // 0.4.
    float gain = 0.70710677f;
    float const curve = z->fadeCurveFactor();
    int const k = int(std::lround(key));
    if (z->lowKeyFade > 0 && k >= z->lowKey && k < z->lowKey + z->lowKeyFade)
        gain *= crossfade(k - z->lowKey, z->lowKeyFade, curve);
    else if (z->highKeyFade > 0 && k <= z->highKey && k > z->highKey - z->highKeyFade)
        gain *= crossfade(z->highKey - k, z->highKeyFade, curve);
    int const v = ev->value;
    if (z->lowVelFade > 0 && v >= z->lowVel && v < z->lowVel + z->lowVelFade)
        gain *= crossfade(v - z->lowVel, z->lowVelFade, curve);
    else if (z->highVelFade > 0 && v <= z->highVel && v > z->highVel - z->highVelFade)
        gain *= crossfade(z->highVel - v, z->highVelFade, curve);
    crossfadeGain = gain;
    baseRatio_ = increment;
    phaseVoc_ = nullptr;
    // initMod must run before the sample start destination is read, since placeStart uses that
    // value.
    initMod();

    // The sample start modulation at note start places the start (and a
    // loop that follows it).
    startModulation = dest_[DestSampleStart];
    placeStart();
    startPlayLength();
    startPlayback();
}

double Voice::followingLoopStart(int mode, double range, double zoneLoopStart, double loopLength, double modulation) {
    double shifted = range * modulation;
    // Quantized modes move in whole loop lengths. Range 10000, loop 3000 and modulation 0.7 give
    // trunc(3 * 0.7) = 2, which is 6000, capped at the zone's loop start.
    if (mode >= 2 && loopLength > 0.0)
        shifted = loopLength * std::trunc(std::trunc(range / loopLength) * modulation);
    return std::min(zoneLoopStart, std::max(0.0, shifted));
}

void Voice::placeStart() {
    Zone const* z = zone;
    int64_t const frames = z->sampleFrames();
    double const range = z->startModRange;
    double const loopLength = double(z->loopEnd) - double(z->loopStart);
    int const follow = group ? group->loopFollowsStart : 0;
    double offset = 0.0;
    loopStart = z->loopStart;
    loopEnd = z->loopEnd;
    if (follow == 0 || loopLength <= 0.0) {
        // The event's start offset is scaled by the output sample rate and added. The sum stays
        // within plus or minus the range.
        offset = std::clamp(range * startModulation + double(context->sampleRate) * event->startPos, -range, range);
    } else {
        // The loop keeps its length and moves with the start.
        offset = followingLoopStart(follow, range, z->loopStart, loopLength, startModulation);
        loopStart = offset;
        loopEnd = offset + loopLength;
        Instrument* owner = follow == 3 && group != nullptr ? Instrument::of(group) : nullptr;
        if (owner != nullptr) {
            // A random phase inside the loop, so repeated notes do not all
            // start on the same cycle.
            offset += std::floor(loopLength * (double(owner->nextRandom()) / 2147483648.0));
        }
    }
    if (z->reverse) {
        position = std::min(double(z->effectiveEnd()) - 1.0 - offset, double(frames - 1));
    } else {
        position = z->start + offset;
        if (z->loop && loopEnd > loopStart && position >= loopEnd)
            position = loopStart + std::fmod(position - loopStart, loopEnd - loopStart);
        if (position < 0.0)
            position = 0.0;
    }
}

void Voice::moveLoopWithStart() {
    int const follow = group ? group->loopFollowsStart : 0;
    double const loopLength = double(zone->loopEnd) - double(zone->loopStart);
    if (follow == 0 || loopLength <= 0.0)
        return;
    // Same placement as at note start, without the random phase.
    loopStart = followingLoopStart(follow, zone->startModRange, zone->loopStart, loopLength, startModulation);
    loopEnd = loopStart + loopLength;
}

void Voice::startPlayLength() {
    maxLength = 0;
    if (event != nullptr && event->fadeAfterDelay > 0.0f && context != nullptr)
        maxLength = std::max<int64_t>(1, std::llround(double(event->fadeAfterDelay) * context->sampleRate));
}

void Voice::countDownPlayLength(int frames) {
    if (maxLength <= 0)
        return;
    maxLength -= frames;
    if (maxLength <= 0) {
        // Pinned at 0 (no limit), so endCountdown fires only once.
        maxLength = 0;
        endCountdown();
    }
}

void Voice::takeReleaseValues(ScriptEvent const* ev) {
    // Release velocity 64 maps to 0, and 0..127 spans -1 to just under 1.
    releaseVelocity = float(ev->releaseVelocity) / 64.0f - 1.0f;
    if (group == nullptr || context == nullptr || group->releaseTimer <= 0.0)
        return;
    double const held = double(context->sampleCounter - ev->timeStamp) / double(context->sampleRate);
    // A 2 s timer with the key held 0.5 s gives 0.75. Holding longer leaves the value as it was.
    if (held < group->releaseTimer)
        releaseTimer = float(1.0 - held / group->releaseTimer);
}

void Voice::startFade() {
    fadeStops = true;  // a release or a steal always ends the voice
    float step = -1.0f;  // a fade time of 0 ends the voice within one block
    if (fadeTimeMs > 0.0f && context != nullptr && context->sampleRate > 0.0f)
        step = -1000.0f * float(context->renderBlockSize) / (fadeTimeMs * context->sampleRate);
    // A fade already running keeps the steeper step. Any fade-in is replaced, since its step is
    // positive.
    fadeStep = fading ? std::min(fadeStep, step) : step;
    fading = true;
}

void Voice::noteOff() {
    state = Released;
    if (context != nullptr)
        releaseTime = context->sampleCounter;
    if (event != nullptr)
        takeReleaseValues(event);
    releaseFlag = true;
    // With an amplitude envelope owning the release, no fade starts here.
    if (!ownRelease)
        startFade();
}

void Voice::fadeToKill() { startFade(); }

void Voice::steal() {
    state = Dying;
    startFade();
}

void Voice::endCountdown() {
    float const fadeOut = event ? event->fadeAfterTime : -1.0f;
    if (fadeOut < 0.0f || context == nullptr) {
        noteOff();
        return;
    }
    // A linear fade over the fade-out time that ends the voice.
    double const blocks = double(fadeOut) * context->sampleRate /
                          (double(context->renderBlockSize) * std::max(1e-9, std::fabs(increment)));
    // The total of -1.01 overshoots zero slightly, so the gain reaches 0 within the fade. For 75
    // blocks the step is -1.01 / 74. This replaces any running fade step.
    fadeStep = blocks <= 1.0 ? -1.01f : float(-1.01 / (blocks - 1.0));
    fading = true;
    fadeStops = true;
}

}  // namespace tarvo
