/*
 * Plays a zone of another mapping as a voice oscillator, either resampled straight through or as
 * crossfading grains. initAudio finds the ISampleOscHost among the module's ancestors, init opens
 * the zone through it and placement-constructs SampleOscState inside the FilterState, and free
 * destroys that state. render sets the start position on the first call, then fills each chunk
 * with renderNormal or renderGrains and mixes it into the voice. take and readAt are the only
 * readers of the player: take wraps in a loop and gives silence past a one-shot end. After each
 * render writeDisplay reports the play position.
 */
#include "engine/dsp/filters/osc/FilterSampleOsc.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterSampleOsc", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mapping", nullptr, 1, 1, 9999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Key Shift", nullptr, -128, 0, 128, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Tune", nullptr, -36, 0.5, 36, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Sample Pos", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Mix", "%", 0, 1, 100, Multiplies, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Grain Mode", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Grain Size", "ms", 0.1, 0.75, 1000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {"Sample Speed", "%", -200, 0.75, 200, Multiplies, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Random Pitch", "semi", 0, 0, 12, 0, 1, Normalized, StyleSquared, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterSampleOsc::kCount + 1);

// Float offset into values where the state record begins, past the InputCount input slots; the
// assert below checks that the record fits behind them.
constexpr int StateOffset = osc::stateOffset<SampleOscState>(FilterSampleOsc::InputCount);
static_assert(sizeof(SampleOscState) + sizeof(float) * StateOffset <= sizeof(float) * FilterState::Values,
              "the sample oscillator's record must fit in FilterState");

// ln 10000, so exp(Ln10000·g) is 10000^g.
constexpr double Ln10000 = 9.210340371976184;

// x brought into [lo, lo + length).
double wrapInto(double x, double lo, double length) {
    // fmod keeps the sign of x − lo, so a negative remainder is shifted up by length; e.g. x 95,
    // lo 100, length 50 gives r −5 and 145.
    double const r = std::fmod(x - lo, length);
    return lo + (r < 0.0 ? r + length : r);
}

ISampleOscHost* findHost(Module const* from) {
    // The search starts at the parent and climbs; the first ancestor implementing the interface
    // wins, and a null module finds nothing.
    for (Module* m = from ? from->getParent() : nullptr; m != nullptr; m = m->getParent())
        if (auto* host = dynamic_cast<ISampleOscHost*>(m))
            return host;
    return nullptr;
}

}  // namespace

FilterSampleOsc::FilterSampleOsc(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr,    &bypass,    nullptr,    &mapping,     &keyShift,   &tune,       &keytrack,
                             &samplePos, &mix,       &grainMode, &grainSize,   &sampleSpeed, &tempoTrack, &randomPitch};
    initParams(kParams, storage, true);
}

SampleOscState* FilterSampleOsc::oscState(FilterState* state) {
    // launder is needed because init placement-constructs the record inside the float array.
    return std::launder(reinterpret_cast<SampleOscState*>(&state->values[StateOffset]));
}

void FilterSampleOsc::initAudio(Context* context, int) {
    context_ = context;
    host_ = findHost(this);
    // random_ is attached here, so grain pitch randomness is only available after initAudio.
    random_.attach(this);
}

void FilterSampleOsc::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    state->filter = this;
    resetInputs(state);
    // free must run before the values are reused, since the record is built in place and has a
    // destructor.
    SampleOscState* s = new (&state->values[StateOffset]) SampleOscState{};
    s->pitch = voice->getPitch(true);
    samplePeriod_ = samplePeriod;
    // Without a host open stays false, and render passes the voice through.
    if (host_ == nullptr)
        return;
    auto const* key = static_cast<int const*>(voice->getInfo(VoiceInfo::InfoKey));
    auto const* velocity = static_cast<int const*>(voice->getInfo(VoiceInfo::InfoVelocity));
    // Missing key or velocity info counts as key 60 and velocity 100; the shifted key is clamped
    // to 0…127.
    int const shifted = std::clamp((key ? *key : 60) + int(keyShift), 0, 127);
    SampleOscZone zone;
    // Only mono and stereo zones are accepted; on failure the player is reset and the voice passes
    // through.
    if (!host_->openMappingZone(mapping, shifted, velocity ? *velocity : 100, s->player, zone) ||
        s->player.channels() < 1 || s->player.channels() > 2) {
        s->player.reset();
        return;
    }
    // end is never below start, so end − start + 1 is always a positive length.
    s->start = zone.loop ? s->player.loopStart() : s->player.start();
    s->end = std::max(s->start, s->player.loopEnd());
    // A loop of a single frame is played as a one-shot.
    s->loops = zone.loop && s->end > s->start;
    // E.g. tuning 0, root 60, Key Shift 12 with Keytrack gives −3 + 1 = −2 octaves.
    s->pitchOffset = zone.tuning - 3.0f + (keytrack != 0 ? float(int(keyShift) - zone.rootKey + 60) / 12.0f : 0.0f);
    // Source frames per output frame at the sample's own pitch; a 48 kHz sample at 44.1 kHz gives
    // about 1.088.
    s->rateBase = zone.sampleRate * samplePeriod;
    double const hostTempo = context_ != nullptr ? context_->tempo : 120.0;
    // With Tempo Track a host tempo of 140 against zone tempo 120 gives 1.167; a missing context
    // or zone tempo counts as 120.
    s->grainTempo = tempoTrack != 0 ? float(hostTempo / (zone.tempo > 0.0f ? zone.tempo : 120.0)) : 1.0f;
    // Set last, so render only runs on a fully set-up zone.
    s->open = true;
}

void FilterSampleOsc::free(FilterState* state) {
    // Leaves a state alone when it is not this filter's, and clearing filter below means a second
    // call does nothing.
    if (state->filter != this)
        return;
    oscState(state)->~SampleOscState();
    state->filter = nullptr;
}

void FilterSampleOsc::readAt(SampleOscState& s, double position, float* frame) {
    // Sized for three stereo frames while two are requested, the same one-frame margin
    // renderNormal leaves for fetch.
    float raw[3 * 2] = {};
    // Linear interpolation between two neighbouring frames: position 10.25 reads frames 10 and 11
    // with t 0.25.
    int const whole = int(std::floor(position));
    float const t = float(position - double(whole));
    int at = whole;
    int const channels = s.player.channels();
    // Nothing fetched gives a silent frame.
    if (s.player.fetch(raw, 2, at) == 0) {
        frame[0] = frame[1] = 0.0f;
        return;
    }
    for (int c = 0; c < channels; ++c)
        frame[c] = raw[c] + (raw[channels + c] - raw[c]) * t;
    // Mono samples are copied to the right channel, so callers always get a stereo frame.
    if (channels == 1)
        frame[1] = frame[0];
}

void FilterSampleOsc::take(SampleOscState& s, float* out, int count) {
    int const channels = s.player.channels();
    int at = s.position;
    if (s.loops) {
        if (count > 0)
            s.player.fetch(out, count, at);  // wraps at the loop end by itself
        // Folds a position past the loop end back into the loop: start 100, end 199, at 203 gives
        // 103.
        if (at > s.end)
            at = s.start + (at - s.end - 1) % (s.end - s.start + 1);
    } else {
        // One-shot: frames left are end + 1 − at, limited to 0…count; the rest of out is
        // zero-filled.
        int const got = std::clamp(s.end + 1 - at, 0, count);
        if (got > 0)
            s.player.fetch(out, got, at);
        std::fill(out + size_t(got) * size_t(channels), out + size_t(count) * size_t(channels), 0.0f);
        // tail counts the silent frames fed, capped at 100 so it fits its int8_t.
        s.tail = int8_t(std::min(int(s.tail) + (count - got), 100));
    }
    s.position = at;
}

void FilterSampleOsc::renderNormal(SampleOscState& s, float increment, float* left, float* right, int n) {
    // A finished voice still advances the level ramp, keeping it in step with the chunk length.
    if (s.finished) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        for (int i = 0; i < n; ++i)
            s.level.next();
        return;
    }
    // Up to MaxIncrement frames per output, plus the one fetch writes after them.
    constexpr int Capacity = osc::MaxChunk * int(SampleOscInterp::MaxIncrement) + 2;
    float raw[Capacity * 2];
    // Limited to Capacity − 1, leaving the last frame for what fetch writes past the request.
    int const need = std::min(s.interp.framesNeeded(n, increment), Capacity - 1);
    take(s, raw, need);
    s.interp.render(left, right, n, raw, s.player.channels(), increment);
    for (int i = 0; i < n; ++i) {
        float const level = s.level.next();
        left[i] *= level;
        right[i] *= level;
    }
    // The resampler's outputs lag its input by two frames: after four frames
    // of silence past the end nothing of the sample is left to hear.
    if (s.tail >= 4)
        s.finished = true;
}

void FilterSampleOsc::writeDisplay(SampleOscState const& s) {
    // Without a meter control nothing is written.
    if (meterControl == nullptr)
        return;
    double const length = double(s.end - s.start + 1);
    double heard = s.centre;
    if (grainMode == 0) {
        // The frame being heard is two behind the resampler's next one.
        heard = double(s.position) - 2.0 + double(s.interp.fraction());
        if (s.loops && heard < double(s.start))
            heard += length;
    }
    // The share is clamped to 0…1 before it is written.
    display_.write(*this, context_, float(std::clamp((heard - double(s.start)) / length, 0.0, 1.0)));
}

void FilterSampleOsc::renderGrains(SampleOscState& s, float increment, float* left, float* right, int n,
                                   float const* in) {
    double const length = double(s.end - s.start + 1);
    // Sample Speed times its input maps 0 to −2, 0.5 to 0 and 1 to +2, so the default 0.75 moves
    // the centre forwards at rate 1.
    float const speed = 4.0f * float(sampleSpeed) * in[InSampleSpeed] - 2.0f;
    double const advance = double(speed) * double(s.rateBase) * double(s.grainTempo);
    // Grain Size plus input, limited to 0…1, spans 0.1 ms to 1000 ms; the default 0.75 gives 100
    // ms.
    double const grainMs = 0.1 * std::exp(Ln10000 * std::clamp(grainSize + double(in[InGrainSize]), 0.0, 1.0));
    // 100 ms at 44.1 kHz is 4410 frames; never fewer than MinGrain.
    float const grainFrames = std::max(float(MinGrain), float(grainMs * 0.001 / samplePeriod_));
    float const spread = std::clamp(float(randomPitch) + in[InRandomPitch], 0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        float const level = s.level.next();
        s.centre = wrapInto(s.centre + advance, double(s.start), length);
        s.moved += float(advance);
        // Direction changes only after more than 10 frames of net movement, so small jitter does
        // not flip the readers.
        if (std::fabs(s.moved) > 10.0f) {
            s.direction = s.moved > 0.0f ? 1 : -1;
            s.moved = 0.0f;
        }
        if (s.fade >= 1.0f) {  // the newer grain is fully in: start the next one
            // The old newer reader becomes the older one and fades out as the new one fades in.
            s.newer ^= 1;
            float const r = float(random_.unit()) * 2.0f;
            // With spread 1 the factor spans 0.5…2; spread 0 gives exactly 1.
            float const factor = std::exp2(spread * spread * (r - 1.0f));
            s.reader[s.newer] = float(s.centre);
            s.readerRate[s.newer] = float(s.direction) * increment * factor;
            s.fade = 0.0f;
        }
        // Smoothstep: fade 0.25 gives 0.15625, fade 0.5 gives 0.5.
        float const f = s.fade, share = f * f * (3.0f - 2.0f * f);
        float older[2], newer[2];
        readAt(s, s.reader[s.newer ^ 1], older);
        readAt(s, s.reader[s.newer], newer);
        left[i] = (older[0] + (newer[0] - older[0]) * share) * level;
        right[i] = (older[1] + (newer[1] - older[1]) * share) * level;
        for (int k = 0; k < 2; ++k)
            s.reader[k] = float(wrapInto(double(s.reader[k]) + double(s.readerRate[k]), double(s.start), length));
        // fade reaches 1 after grainFrames samples, which starts the next grain.
        s.fade = std::min(1.0f, s.fade + 1.0f / grainFrames);
    }
}

void FilterSampleOsc::render(FilterState* state, float** channels, int n, int& channelCount) {
    SampleOscState& s = *oscState(state);
    // Without an open zone the voice passes through with its inputs cleared.
    if (bypass != 0 || !s.open) {
        resetInputs(state);
        return;
    }
    float const* in = state->values;
    float const voicePitch = keytrack != 0 && s.pitch != nullptr ? *s.pitch : 0.0f;
    double const rate = std::exp2(double(s.pitchOffset + voicePitch)) * double(s.rateBase);
    // The −3 in pitchOffset cancels the default Tune 0.5, since 2^(6·0.5) = 8 = 2^3; the result is
    // capped at 16.
    float const increment = float(std::min(rate * std::exp2(6.0 * tune + double(in[InTune])), double(MaxIncrement)));
    float const levelTarget = osc::levelLaw(mix, in[InMix]);
    // First render: start at Sample Pos plus input, limited to 0…1, of the range, e.g. 0.5 of
    // 0…1000 gives 500. Both readers start there, and fade 1 makes the first grain start at once.
    if (!s.started) {
        double const at = std::clamp(samplePos + double(in[InSamplePos]), 0.0, 1.0);
        double const position = double(s.start) + double(s.end - s.start) * at;
        s.centre = position;
        s.reader[0] = s.reader[1] = float(position);
        s.fade = 1.0f;
        s.started = true;
        double const whole = std::floor(position);
        s.position = int32_t(whole);
        float first[3 * 2];
        take(s, first, 2);
        int const c = s.player.channels();
        // The resampler is primed with two frames from the start position and its fractional part.
        s.interp.prime(first, first + c, c, float(position - whole));
    }
    float inputs[InputCount];
    // Copied because renderGrains reads them in every chunk, after the inputs are cleared.
    std::copy(in, in + InputCount, inputs);
    resetInputs(state);

    int const sampleChannels = s.player.channels();
    // A stereo sample turns a mono voice stereo by copying channel 0 to channel 1 first.
    if (sampleChannels == 2 && channelCount == 1) {
        for (int i = 0; i < n; ++i)
            channels[1][i] = channels[0][i];
        channelCount = 2;
    }
    float left[osc::MaxChunk], right[osc::MaxChunk];
    for (int at = 0; at < n; at += osc::MaxChunk) {
        int const len = std::min(osc::MaxChunk, n - at);
        s.level.begin(levelTarget, len);
        if (grainMode != 0)
            renderGrains(s, increment, left, right, len, inputs);
        else
            renderNormal(s, increment, left, right, len);
        // An empty voice is written rather than added to, and takes the sample's channel count.
        if (channelCount <= 0) {
            for (int i = 0; i < len; ++i) {
                channels[0][at + i] = left[i];
                if (sampleChannels == 2)
                    channels[1][at + i] = right[i];
            }
            channelCount = sampleChannels;
            continue;
        }
        for (int i = 0; i < len; ++i)
            channels[0][at + i] += left[i];
        // The right channel is added only when the voice has a second channel.
        if (channelCount >= 2)
            for (int i = 0; i < len; ++i)
                channels[1][at + i] += right[i];
    }
    // Once per render, after all chunks, so the display shows where the block ended.
    writeDisplay(s);
}

}  // namespace tarvo
