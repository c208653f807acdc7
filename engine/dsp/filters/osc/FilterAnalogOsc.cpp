/*
 * Generates a subtractive oscillator into the voice's channels. render derives a per-block
 * increment, a clamped width and five wave levels from the settings plus the modulation inputs. It
 * then fills the voice in chunks of at most osc::MaxChunk: AnalogOscState::render adds into a
 * zeroed buffer, which is passed to osc::addToVoice. init builds the per-voice state, and
 * startPhase runs on the first rendered block while the phase is still negative. For Phase Mode
 * Free, free stores the ending phase and clock on the module for the next startPhase.
 */
#include "engine/dsp/filters/osc/FilterAnalogOsc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterAnalogOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Saw", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pulse", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Pulse Width", "%", 0, 0.5, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Min Width", "%", 0, 1, 10, 0, 1, Real, StyleDecimals2, nullptr, nullptr},
    {"Triangle", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Sub", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Noise", "%", 0, 0, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"DC Blocking", "Hz", 0, 20, 1000, 0, 1, Real, StyleDecimals1, nullptr, nullptr},
    {"Phase Mode", nullptr, 0, 2, 2, 0, 1, Integer, StylePlain, "Reset|Free|Random", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterAnalogOsc::kCount + 1);

// Noise is held over this many samples so that its colour does not change
// above 64 kHz: 1, or the power of two that brings T up to 1/64000.
int noiseHoldFor(float samplePeriod) {
    int hold = 1;
    // At 192 kHz, T ≈ 5.2 µs doubles to 2 and then 4 before 4T passes 15.625 µs, so hold is 4; at
    // 44.1 kHz it stays 1. The 1e-6 slack makes 128 kHz stop at 2 even if T rounds slightly low.
    while (hold < 64 && double(samplePeriod) * hold < 1.5625e-5 * (1.0 - 1e-6))
        hold *= 2;
    return hold;
}

}  // namespace

FilterAnalogOsc::FilterAnalogOsc(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass,   nullptr, &tune,  &saw,   &pulse,      &pulseWidth,
                             &minWidth, &triangle, &sub,    &noise, &dcBlocking, &phaseMode};
    initParams(kParams, storage, true);
}

void FilterAnalogOsc::initAudio(Context* context, int) {
    context_ = context;
    random_.attach(this);
}

void FilterAnalogOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    // free checks this pointer before storing a phase.
    state->filter = this;
    resetInputs(state);
    AnalogOscState* s = osc::makeState<AnalogOscState, InputCount>(state);
    s->pitch = voice->getPitch(true);
    // At 20 Hz and 44.1 kHz this is about 0.00285 per sample.
    s->dcCoef = float(2.0 * std::numbers::pi * dcBlocking * samplePeriod);
    samplePeriod_ = samplePeriod;
    noiseHold_ = noiseHoldFor(samplePeriod);
}

void FilterAnalogOsc::startPhase(AnalogOscState& s, float b, float u, float pulseLevel) {
    float phase = -1.0f;
    float subSign = -1.0f;
    int mode = phaseMode;
    if (mode == PhaseFree && storedPhase_ >= 0.0f) {
        int64_t const now = context_ != nullptr ? context_->sampleCounter : storedClock_;
        double const elapsed = double(std::max<int64_t>(0, now - storedClock_));
        // The stored value spans two cycles (phase, plus 1 while the sub was up) because the sub
        // flips once per cycle. For example, stored 1.25 with b = 0.01 over 100 samples gives
        // fmod(2.25, 2) = 0.25: phase 0.25, sub down. A clock that ran backwards counts as no
        // time.
        double const total = std::fmod(double(storedPhase_) + double(b) * elapsed, 2.0);
        phase = float(total >= 1.0 ? total - 1.0 : total);
        subSign = total >= 1.0 ? 1.0f : -1.0f;
        storedPhase_ = -1.0f;  // taken: a voice started at the same moment gets a random phase
    } else if (mode == PhaseReset) {
        phase = 0.0f;
    } else {
        uint32_t const r = random_.next31();
        // r/2^31 lies in [0, 1); the sub's sign comes from the lowest bit of the same draw.
        phase = float(double(r) * (1.0 / 2147483648.0));
        subSign = (r & 1u) != 0 ? 1.0f : -1.0f;
    }
    // The largest r rounds to 1.0 in float; capping at the largest float below 1 keeps the phase
    // short of the wrap event.
    s.phase = std::min(phase, 0.99999994f);
    s.subSign = subSign;
    s.pulseHigh = s.phase < u;
    s.cornerPending = s.phase < 0.5f;
    // Seeds the DC tracker with the naive pulse's mean, which is +f for a fraction u and −f for 1
    // − u, so it need not settle from zero.
    s.dc = (2.0f * u - 1.0f) * pulseLevel;
}

void FilterAnalogOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    if (bypass != 0) {
        resetInputs(state);
        return;
    }
    AnalogOscState& s = *oscState(state);
    float const* in = state->values;
    float const pitch = s.pitch != nullptr ? *s.pitch : 0.0f;
    float const b = float(std::min(osc::increment(samplePeriod_, pitch, tune, in[InTune]), double(MaxIncrement)));
    float const widthFloor = float(minWidth) / 100.0f;
    // Min Width is in percent: 1 gives a range of 0.01 to 0.989999. The floor is at most 0.1, so
    // the clamp bounds stay ordered.
    float const u = std::clamp(float(pulseWidth) + in[InPulseWidth], widthFloor, 0.999999f - widthFloor);
    // With Min Width 0 the width can reach 0, so the stored width keeps a tiny positive floor.
    s.width = std::max(u, 1e-6f);

    float const levels[5] = {0.5f * osc::levelLaw(saw, in[InSaw]), 0.5f * osc::levelLaw(pulse, in[InPulse]),
                             0.5f * osc::levelLaw(triangle, in[InTriangle]), 0.5f * osc::levelLaw(sub, in[InSub]),
                             0.5f * osc::levelLaw(noise, in[InNoise])};
    resetInputs(state);
    if (s.phase < 0.0f)
        startPhase(s, b, s.width, levels[1]);

    float buffer[osc::MaxChunk];
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        s.saw.begin(levels[0], len);
        s.pulse.begin(levels[1], len);
        s.triangle.begin(levels[2], len);
        s.sub.begin(levels[3], len);
        s.noise.begin(levels[4], len);
        for (int i = 0; i < len; ++i)
            buffer[i] = 0.0f;
        s.render(buffer, len, this, b);
        osc::addToVoice(channels, channelCount, at, buffer, len);
    }
}

void AnalogOscState::render(float* out, int n, FilterAnalogOsc* owner, float b) {
    float const u = width;
    float const k = dcCoef;
    float ph = phase;
    for (int i = 0; i < n; ++i) {
        float const d = saw.next(), f = pulse.next(), h = triangle.next(), m = sub.next();
        ph += b;
        // Every event passed since the last sample, in phase order.
        for (;;) {
            // 2.0 disables an event, and the minimum picks the next one in phase order. For
            // example, after a wrap with u = 0.3 the edge at 0.3 comes first, then the corner at
            // 0.5, then the wrap.
            float const event = std::min({pulseHigh ? u : 2.0f, cornerPending ? 0.5f : 2.0f, 1.0f});
            if (ph < event)
                break;
            // tau is how far past the event this sample lies, as a fraction of a sample: b = 0.1
            // and ph = 1.04 give 0.4.
            float const tau = std::min((ph - event) / b, 0.99999f);
            if (event == 1.0f) {
                ph -= 1.0f;
                smoother.step(2.0f * d, tau);
                if (!pulseHigh)
                    smoother.step(2.0f * f, tau);
                subSign = -subSign;
                smoother.step(2.0f * m * subSign, tau);
                // At the top corner the triangle's slope per sample goes from +4·h·b to −4·h·b, a
                // change of −8·h·b; the corner at 0.5 reverses it.
                smoother.slope(-8.0f * b * h, tau);
                pulseHigh = true;
                cornerPending = true;
                continue;
            }
            if (pulseHigh && event == u) {
                smoother.step(-2.0f * f, tau);
                pulseHigh = false;
            }
            if (cornerPending && event == 0.5f) {
                smoother.slope(8.0f * b * h, tau);
                cornerPending = false;
                if (pulseHigh && u <= 0.5f) {
                    smoother.step(-2.0f * f, tau);
                    pulseHigh = false;
                }
            }
        }
        float const tri = ph < 0.5f ? h * (1.0f - 4.0f * ph) : h * (4.0f * ph - 3.0f);
        float const naive = d * (1.0f - 2.0f * ph) + (pulseHigh ? f : -f) + tri + m * subSign;
        float const y = smoother.finish(naive);
        float const previousStage = stage;
        // dc integrates the stage by k each sample, so the stage settles on the input minus its
        // slow average.
        stage += 1.4f * (y - dc - stage + 1e-8f);
        dc += k * stage;
        out[i] += stage - 0.1f * previousStage;
    }
    phase = ph;
    flush(dc);

    // Noise: a chaotic map seeded once per block, one value per hold period.
    float const r = noise.value;
    // Runs only while the noise level or its ramp step is nonzero. The map restarts from a new
    // random value on each call, and the hold count restarts with each chunk.
    if (r > 0.0f || noise.step != 0.0f) {
        float q = float(owner->random_.unit());
        float held = 0.0f;
        for (int i = 0; i < n; ++i) {
            float const level = noise.next();
            if (i % owner->noiseHold_ == 0) {
                q = 3.9995f * q * (1.0f - q);
                held = q - 0.513f;
            }
            out[i] += held * 2.0f * level;
        }
    }
}

void FilterAnalogOsc::free(FilterState* state) {
    if (phaseMode != PhaseFree || state->filter != this)
        return;
    AnalogOscState const& s = *oscState(state);
    // A state that never rendered still has a negative phase and leaves nothing stored.
    if (s.phase < 0.0f)
        return;
    // Packs the sub's sign into the stored value: phase 0.3 with the sub up stores 1.3, which
    // startPhase unpacks. Without a context the clock is stored as 0.
    storedPhase_ = s.phase + (s.subSign > 0.0f ? 1.0f : 0.0f);
    storedClock_ = context_ != nullptr ? context_->sampleCounter : 0;
}

}  // namespace tarvo
