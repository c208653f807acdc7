/*
 * Runs a comb filter per voice on up to two channels, in place. init clears the state, takes a
 * delay buffer from the voice's memory and keeps a pointer to the voice's pitch. Each render turns
 * Tune, pitch, Damping and Stiffness into a loop delay and splits it into an integer read offset
 * plus a first-order all-pass. Each sample then goes through the delay, the damping one-pole, the
 * all-pass and a DC tracker before being fed back. Offset changes crossfade over 64 samples, and
 * loop gain, mix and coefficient are smoothed, all held in CombMemory after the modulation inputs.
 */
#include "engine/dsp/filters/FilterComb.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/dsp/blocks/Coefficients.h"
#include "engine/dsp/filters/FilterMemory.h"
#include "engine/model/Context.h"
#include "engine/model/Param.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;  // a routing change re-runs audio initialisation

// Tune maps 0..1 to 30 e^(5.809 Tune) Hz, so the default 0.3728 gives about 262 Hz.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterComb", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Tune", "Hz", 30, 0.3728, 10000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Feedback", "%", -100, 0.5, 100, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Damping", "Hz", 20, 1, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Stiffness", "%", 0, 0, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", -100, 1, 100, 0, 1, Normalized, StyleMix, nullptr, nullptr},
    {"Mix Mode", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Pre|Post", nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterComb::kCount + 1);

constexpr double TuneLogRange = 5.809143;  // ln(10000/30)
constexpr double LongestDelay = 1.017;     // g + 0.017 g² at g = 1, in periods of 30 Hz
constexpr int DelayReach = 4;              // the all-pass split reads up to h + 2 frames back
constexpr float FadeStep = 1.0f / 64.0f;
constexpr float FadeDone = 0.9921875f;
constexpr float MixRampSamples = 640.0f;

struct CombChannel {
    float read;      // the damped read, r
    float allPass;   // a
    float dcState;   // z
};

// Every field is a float or a StoredPointer so the struct can live in the FilterState's float
// slots. Counters such as writeAt are stored as floats, and started stays 0 until the first render
// after init.
struct CombMemory {
    StoredPointer buffer;  // the voice's delay memory, null: pass through
    StoredPointer pitch;   // the voice's pitch in octaves
    float capacity;        // frames
    float writeAt;
    float started;
    float readOld, readNew, fade;
    float coefficient;     // all-pass v
    float loopGain;        // u, smoothed
    float mix, mixTarget, mixStep;
    CombChannel channel[2];
};

// Damped-read coefficient for a normalised damping frequency (1: no damping).
float dampingCoefficient(float normalised, float samplePeriod) {
    // Values of 1 and above give 1, meaning no damping, and so does NaN, through the negated
    // comparison.
    if (!(normalised < 1.0f))
        return 1.0f;
    // The coefficient is a polynomial fit in nu = f T. For example, nu 0.1 gives 0.948 and nu 0.01
    // gives 0.339, heading towards 0 at very low frequencies.
    double const nu = cutoffHz(std::max(normalised, 0.0f)) * samplePeriod;
    return float(1.0 + 1.0 / (nu * nu * (-3400.0 * nu * nu - 1430.0) - 37.0 * nu - 1.0));
}

// First-order all-pass coefficient whose phase delay is `fraction` samples:
// at low frequencies without stiffness (the Thiran form), at the loop's
// fundamental (2θ radians per sample) with it, where the all-pass is far
// from flat and spreads the partials.
float allPassCoefficient(double fraction, int stiffnessSteps, double theta) {
    double v;
    if (stiffnessSteps == 0) {
        // Example: fraction 0.5 gives v = 0.5 / 1.5 = 0.333.
        v = (1.0 - fraction) / (1.0 + fraction);
    } else {
        double const t = std::tan(fraction * theta - theta);
        v = -t / (std::cos(2.0 * theta) * t + std::sin(2.0 * theta));
    }
    // The clamp keeps the all-pass pole inside the unit circle.
    return float(std::clamp(v, -0.9999, 0.9999));
}

}  // namespace

FilterComb::FilterComb(Module* parent) : Filter(parent) { bind(kParams); }

// Lets a derived filter bind its own table, which must keep the storage order used by bind.
FilterComb::FilterComb(Module* parent, Param const* table) : Filter(parent) { bind(table); }

void FilterComb::bind(Param const* table) {
    void* const storage[] = {nullptr, &bypass, nullptr, &tune, &keytrack, &feedback, &damping, &stiffness, &mix, &mixMode};
    initParams(table, storage, true);
}

void FilterComb::initAudio(Context* context, int) {
    if (context != nullptr)
        audioRate_ = context->sampleRate;
}

// The frame count is the longest loop plus the read reach. At 48 kHz that is ceil(1.017 * 1600) +
// 4 = 1632 frames.
int FilterComb::delayFrames(float sampleRate) {
    return int(std::ceil(LongestDelay * double(sampleRate) / 30.0)) + DelayReach;
}

// Each frame holds two floats, so the buffer is 13056 bytes at 48 kHz. DefaultRate covers a call
// made before initAudio has supplied a rate.
int FilterComb::getRequiredMemoryBufferBytes() const {
    float const rate = audioRate_ > 0.0f ? audioRate_ : DefaultRate;
    return delayFrames(rate) * 2 * int(sizeof(float));
}

// g is 30 Hz divided by the tuned frequency 30 e^(5.809 tune) 2^octaves, held at 1 so the
// frequency never drops below 30 Hz. Example at 48 kHz, with tune 0.3728 and no octaves: g =
// 0.1147, and the delay is (0.1147 + 0.0002) * 1600 = 183.9 samples.
double FilterComb::loopDelay(double tuneValue, double octaves, double sampleRate) {
    double const p = -TuneLogRange * tuneValue - std::numbers::ln2 * octaves;
    double const g = p >= 0.0 ? 1.0 : std::exp(p);
    return (g + 0.017 * g * g) * sampleRate / 30.0;
}

void FilterComb::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    clearFilterState(*this, state);
    samplePeriod_ = samplePeriod;
    CombMemory& mem = filterMemory<CombMemory, InputCount>(state);
    int const frames = delayFrames(1.0f / samplePeriod);
    // When the voice's buffer is too small this returns null, and render then passes the signal
    // through.
    void* buffer = voice != nullptr ? voice->getMemoryBuffer(frames * 2 * int(sizeof(float))) : nullptr;
    if (buffer != nullptr) {
        std::memset(buffer, 0, size_t(frames) * 2 * sizeof(float));
        mem.capacity = float(frames);
    }
    mem.buffer.set(static_cast<float*>(buffer));
    mem.pitch.set(voice != nullptr ? voice->getPitch(false) : nullptr);
}

void FilterComb::render(FilterState* state, float** channels, int n, int& channelCount) {
    float* in = state->values;
    CombMemory& mem = filterMemory<CombMemory, InputCount>(state);
    float* const buffer = mem.buffer.get<float>();
    // Even when passing through, the inputs are reset so modulation does not pile up over slices.
    if (bypass != 0 || n <= 0 || buffer == nullptr || channelCount <= 0) {
        resetInputs(state);
        return;
    }
    // More than two channels are cut to two. Mono stays mono and uses a stride of 1 in the buffer.
    int const stride = std::min(channelCount, 2);
    channelCount = stride;
    double const rate = 1.0 / double(samplePeriod_);

    // Loop delay and its split into an integer read and the all-pass.
    float const* pitch = mem.pitch.get<float const>();
    double const octaves = keytrack != 0 && pitch != nullptr ? double(*pitch) : 0.0;
    // A routing can bring any value; one that is not a number moves nothing.
    double const tuneInput = std::isfinite(in[InputTune]) ? double(in[InputTune]) : 0.0;
    double const h = loopDelay(tune + tuneInput, std::isfinite(octaves) ? octaves : 0.0, rate);
    float const damp = dampingCoefficient(float(damping) + in[InputDamping], samplePeriod_);
    // Stiffness moves whole samples from the integer read into the all-pass, up to half of h at
    // 100 %. For example, h 183.9 at 50 % gives floor(45.97) = 45.
    int const steps = int(std::floor(std::clamp(stiffness, 0.0, 100.0) * 0.005 * h));
    // Subtracts the damping one-pole's low-frequency delay, 1/damp - 1 samples, from h.
    double const total = std::max(2.0 + steps, 1.0 - 1.0 / double(damp) + h);
    int const capacity = int(mem.capacity);
    // Example: total 183.9 with no stiffness gives offset int(183.28) = 183, leaving 0.9 samples
    // for the all-pass.
    int const offset = std::clamp(int(total - 0.62 - steps), 1, capacity - 1);

    float const fb = std::clamp(float(feedback) + in[InputFeedback], 0.0f, 1.0f);
    // Feedback 0..1 becomes -1..1, multiplied by 1 + 10 T (1.0002 at 48 kHz).
    float const loopGain = (0.5f * 20.0f * samplePeriod_ + 1.0f) * (2.0f * fb - 1.0f);
    float const m = std::clamp(float(mix) + in[InputMix], 0.0f, 1.0f) - 0.5f;
    // A signed square of the centred mix. For example, Mix 0.75 gives m 0.25 and a target of 0.25,
    // Mix 1 gives 1, and Mix 0 gives -1.
    float const mixTarget = 4.0f * m * std::fabs(m);

    bool const first = mem.started == 0.0f;
    if (first) {
        mem.started = 1.0f;
        mem.readOld = mem.readNew = float(offset);
        mem.fade = 1.0f;
        mem.loopGain = loopGain;
        mem.mix = mem.mixTarget = mixTarget;
        mem.mixStep = 0.0f;
    } else {
        // A new offset is taken only once the running crossfade is done; any change in between
        // waits for a later slice.
        if (float(offset) != mem.readNew && mem.fade >= FadeDone) {
            mem.readOld = mem.readNew;
            mem.readNew = float(offset);
            mem.fade = 0.0f;
        }
        mem.loopGain += 0.03f * (loopGain - mem.loopGain);
        if (mixTarget != mem.mixTarget) {
            mem.mixTarget = mixTarget;
            mem.mixStep = (mixTarget - mem.mix) / MixRampSamples;
        }
    }
    // With negative loop gain the loop's period doubles, so θ is halved.
    double const theta = std::numbers::pi / h * (loopGain < 0.0f ? 0.5 : 1.0);
    float const target = allPassCoefficient(total - double(mem.readNew), steps, theta);
    if (first)
        mem.coefficient = target;
    float v = mem.coefficient;
    float const vStep = (target - v) / 64.0f;
    // The coefficient ramps over at most the first 64 samples. v is stored back at the end, so the
    // next slice ramps on from where this one stopped.
    int const vRamp = std::min(n, 64);

    bool const post = mixMode != MixPre;
    float const u = mem.loopGain;
    float const dcCoef = 20.0f * samplePeriod_;
    int const readOld = int(mem.readOld), readNew = int(mem.readNew);
    int w = int(mem.writeAt);
    float fade = mem.fade;
    float mixGain = mem.mix;
    CombChannel ch[2] = {mem.channel[0], mem.channel[1]};
    for (int i = 0; i < n; ++i) {
        if (i < vRamp)
            v += vStep;
        if (mixGain != mem.mixTarget) {
            mixGain += mem.mixStep;
            if ((mem.mixStep > 0.0f) == (mixGain > mem.mixTarget))
                mixGain = mem.mixTarget;
        }
        fade = std::min(1.0f, fade + FadeStep);
        int const from = w - readOld < 0 ? w - readOld + capacity : w - readOld;
        int const to = w - readNew < 0 ? w - readNew + capacity : w - readNew;
        assert(from >= 0 && from < capacity && to >= 0 && to < capacity);
        float const dry = 1.0f - std::fabs(mixGain);
        for (int c = 0; c < stride; ++c) {
            float const early = buffer[from * stride + c];
            // Crossfades from the old read point to the new one as fade rises from 0 to 1.
            float const delayed = early + fade * (buffer[to * stride + c] - early);
            CombChannel& s = ch[c];
            float const previous = s.read;
            s.read += damp * (delayed - s.read);
            s.allPass = v * (s.read - s.allPass) + previous;
            // Tracks the DC of the all-pass output with coefficient 20 T. It is subtracted from
            // the feedback only, never from the output.
            s.dcState += (s.allPass - s.dcState) * dcCoef;
            float const x = channels[c][i];
            float const loop = (s.allPass - s.dcState) * u;
            // In Post mode the whole input enters the loop and the wet signal is added to the dry.
            // In Pre mode the mix also weights what enters the loop.
            if (post) {
                buffer[w * stride + c] = x + loop + 1e-8f;
                channels[c][i] = x + s.allPass * mixGain;
            } else {
                buffer[w * stride + c] = x * dry + loop * std::fabs(mixGain) + 1e-8f;
                channels[c][i] = s.allPass * mixGain + x * dry;
            }
        }
        if (++w == capacity)
            w = 0;
    }
    for (int c = 0; c < 2; ++c) {
        flush(ch[c].read);
        flush(ch[c].allPass);
        flush(ch[c].dcState);
        mem.channel[c] = ch[c];
    }
    mem.writeAt = float(w);
    mem.fade = fade;
    mem.mix = mixGain;
    mem.coefficient = v;
    resetInputs(state);
}

}  // namespace tarvo
