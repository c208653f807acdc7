/*
 * Turns a sample region into a per-voice modulation source. initAudio finds the nearest ancestor
 * module that implements IWaveformSource. init acquires that voice's region for Mapping and Key,
 * sets the base playback rate and sets acquired. free releases the region. Each render reads the
 * two frames around the play position, sends the interpolated value to the voice's mod sources −1
 * (and −2 for stereo), and advances the position. The audio channels are never touched. If
 * acquisition fails or the region is empty, render does nothing for that voice.
 */
#include "engine/dsp/filters/utility/FilterModWaveform.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/filters/utility/UtilityCommon.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;
constexpr uint32_t Multiplies = 1;

// "Key" is an offset added to the played key; -1 ("As Played") adds nothing.
constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterModWaveform", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Mapping", nullptr, 1, 1, 9999, 0, 1, Integer, StylePlain, nullptr, nullptr},
    {"Key", nullptr, -1, -1, 127, 0, 1, Integer, StylePlain, "As Played", nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Start Pos", "%", 0, 0, 100, 0, 1, Normalized, StyleDecimals0, nullptr, nullptr},
    {"Speed", "%", 0, 0.5, 400, Multiplies, 1, Normalized, StyleSquared, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterModWaveform::kCount + 1);

struct Memory {
    VoiceInfo* voice;
    float const* pitch;
    WaveformRegion region;
    double position;  // frames from the region start
    double rate;      // frames per engine sample before pitch and speed
    int32_t acquired;
    int32_t started;
};
static_assert(fitsState<Memory>(FilterModWaveform::InputCount));

}  // namespace

FilterModWaveform::FilterModWaveform(Module* parent) : Filter(parent) {
    void* const storage[] = {nullptr, &bypass, nullptr, &mapping, &key, &keytrack, &tempoTrack, &startPos, &speed};
    initParams(kParams, storage, true);
}

void FilterModWaveform::initAudio(Context* context, int) {
    context_ = context;
    source_ = nullptr;
    // The search stops at the first match. With no match, source_ stays null and both init and
    // render return early.
    for (Module* m = getParent(); m != nullptr && source_ == nullptr; m = m->getParent())
        source_ = dynamic_cast<IWaveformSource*>(m);
}

// A non-finite position resets to 0, and a length below 1 counts as 1. Looping example with length
// 100: −5 becomes 95 and 205 becomes 5. Without looping, positions are clamped to 0..99.
double FilterModWaveform::keepInside(double position, int64_t length, bool loops) {
    double const span = double(std::max<int64_t>(length, 1));
    if (!std::isfinite(position))
        return 0.0;
    if (loops) {
        position = std::fmod(position, span);
        return position < 0.0 ? position + span : position;
    }
    return std::clamp(position, 0.0, span - 1.0);
}

void FilterModWaveform::init(FilterState* state, VoiceInfo* voice, float samplePeriod) {
    samplePeriod_ = samplePeriod;
    resetInputs(state);
    Memory& m = initMemory<Memory>(state, InputCount);
    m.voice = voice;
    m.pitch = voice != nullptr ? voice->getPitch(false) : nullptr;
    if (source_ == nullptr || voice == nullptr)
        return;
    // Key −1 ("As Played") becomes an offset of 0.
    int const offset = std::max(key, 0);
    // A failed or empty acquisition that still filled in a sample is released before the region is
    // cleared, so acquired stays 0.
    if (!source_->acquireWaveform(mapping, *voice, offset, m.region) || m.region.length < 1) {
        if (m.region.sample != nullptr)
            source_->releaseWaveform(m.region);
        m.region = WaveformRegion{};
        return;
    }
    // Channels are clamped to 1 or 2 because render reads each frame into two-element arrays.
    m.region.channels = std::clamp(m.region.channels, 1, 2);
    m.acquired = 1;
    // Example: a 48000 Hz sample at a 44100 Hz engine rate gives 1.088 frames per engine sample.
    // With Keytrack, offset 0 and root key 48, it is doubled.
    m.rate = double(m.region.sampleRate) * double(samplePeriod);
    if (keytrack != 0)
        m.rate *= std::exp2(double(offset + 60 - m.region.rootKey) / 12.0);
}

// Clearing acquired makes a second free, or one after a failed init, release nothing.
void FilterModWaveform::free(FilterState* state) {
    Memory& m = stateMemory<Memory>(state, InputCount);
    if (m.acquired != 0 && source_ != nullptr)
        source_->releaseWaveform(m.region);
    m.acquired = 0;
}

void FilterModWaveform::render(FilterState* state, float**, int n, int&) {
    float const startInput = state->values[InStartPos];
    float const speedInput = state->values[InSpeed];
    resetInputs(state);
    Memory& m = stateMemory<Memory>(state, InputCount);
    if (bypass != 0 || n <= 0 || m.acquired == 0 || source_ == nullptr)
        return;
    bool const loops = m.region.loops != 0;
    int64_t const length = m.region.length;
    // The start is set on the first rendered block: Start Pos 0.25 on a 1000-frame region starts
    // at frame 250.
    if (m.started == 0) {
        m.position = keepInside((startPos + startInput) * double(length), length, loops);
        m.started = 1;
    }
    // keepInside never returns a negative position, so truncating here is the same as taking the
    // floor.
    int64_t const first = int64_t(m.position);
    double const fraction = m.position - double(first);
    int64_t second = first + 1;
    // Past the last frame, a looping region interpolates toward frame 0; otherwise the last frame
    // is repeated.
    if (second >= length)
        second = loops ? 0 : length - 1;
    float a[2] = {}, b[2] = {};
    // Frame indices are relative to the region, so region.start is added before reading.
    source_->readWaveformFrame(m.region, m.region.start + first, a);
    source_->readWaveformFrame(m.region, m.region.start + second, b);
    if (m.voice != nullptr) {
        m.voice->setModSource(-1, a[0] + float(fraction) * (b[0] - a[0]));
        if (m.region.channels == 2)
            m.voice->setModSource(-2, a[1] + float(fraction) * (b[1] - a[1]));
    }
    double rate = m.rate;
    // Each unit of voice pitch doubles the rate.
    if (keytrack != 0 && m.pitch != nullptr)
        rate *= std::exp2(double(*m.pitch));
    if (tempoTrack != 0 && context_ != nullptr)
        rate *= context_->tempo / 120.0;
    // With Speed 0.5 and input 1, 0.25·4 = 1, so the position advances n·rate frames per block,
    // which is real time. A tempo of 240 with Tempo Track doubles that.
    m.position = keepInside(m.position + speed * speed * double(speedInput) * 4.0 * double(n) * rate, length, loops);
}

}  // namespace tarvo
