/*
 * Registers the time-stretch parameters and hands a voice's sample playback to a PhaseVoc built in
 * place in the voice's memory buffer. initAudio keeps the context and creates the PhaseVocShared
 * once. init checks bypass, the shared object, the IPhaseVocVoice hook, the channel count and the
 * buffer; it then constructs the vocoder, sets its smoothing, feeds it the voice's source, applies
 * the settings and installs it in the voice. render re-applies the settings each block and leaves
 * the channel buffers alone. free uninstalls the vocoder and drops both pointers without running
 * its destructor.
 */
#include "engine/dsp/filters/osc/FilterTimestretch.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/model/Context.h"

namespace tarvo {
namespace {

using enum Param::Type;
using enum Param::Style;

constexpr uint32_t ListFlags = 0xC0000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, String, StyleFixed, "FilterTimestretch", nullptr},
    {"Bypass", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"ModRoutings", nullptr, 0, 0, 0, ListFlags, 0, Modules, StylePlain, nullptr, nullptr},
    {"Speed", "%", 0, 0.5, 200, 0, 1, Normalized, StyleDecimals1, nullptr, nullptr},
    {"Keytrack", nullptr, 0, 1, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Tempo Track", nullptr, 0, 0, 1, 0, 1, Integer, StyleSwitch, "Off|On", nullptr},
    {"Smoothing", "%", 0, 25, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"Formant Shift", nullptr, -12, 0.5, 12, 0, 1, Normalized, StyleDecimals2, nullptr, nullptr},
    {"Formant Track", "%", 0, 100, 100, 0, 1, Real, StyleDecimals0, nullptr, nullptr},
    {"End Decay", "dB/sec", -100, 0, 0, 0, 1, Normalized, StyleCubeDb, nullptr, nullptr},
    {"End Damping", "Hz", 20, 1, 25000, 0, 1, Normalized, StyleLogFreq, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Normalized, StylePlain, nullptr, nullptr},
};
// The table needs one row per Index value plus the closing null-name row.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FilterTimestretch::kCount + 1);

// The vocoder in the voice's memory buffer, rounded up to keep what follows aligned.
constexpr int VocoderBytes = int((sizeof(PhaseVoc) + 63) / 64 * 64);
// free never destroys the vocoder placed in the voice's buffer, so PhaseVoc must have nothing to
// destroy.
static_assert(std::is_trivially_destructible_v<PhaseVoc>);

}  // namespace

FilterTimestretch::FilterTimestretch(Module* parent) : Filter(parent) {
    // The storage follows kParams row by row; the Module and ModRoutings rows have no field.
    void* const storage[] = {nullptr,       &bypass,        nullptr,       &speed,    &keytrack,  &tempoTrack,
                             &smoothing,    &formantShift,  &formantTrack, &endDecay, &endDamping};
    initParams(kParams, storage, true);
}

FilterTimestretch::~FilterTimestretch() = default;

// init requests the same byte count and gives up when the voice returns no buffer.
int FilterTimestretch::getRequiredMemoryBufferBytes() const { return VocoderBytes; }

void FilterTimestretch::initAudio(Context* context, int) {
    context_ = context;
    // Later initAudio calls keep the existing shared object.
    if (!shared_)
        shared_ = std::make_unique<PhaseVocShared>();
}

void FilterTimestretch::init(FilterState* state, VoiceInfo* voice, float) {
    state->filter = this;
    resetInputs(state);
    TimestretchState* s = osc::makeState<TimestretchState, InputCount>(state);
    s->pitch = voice->getPitch(false);
    auto* hook = dynamic_cast<IPhaseVocVoice*>(voice);
    // Each early return leaves vocoder null, so render and free do nothing and the voice reads its
    // sample directly.
    if (bypass != 0 || !shared_ || hook == nullptr)
        return;
    int const channels = hook->phaseVocChannels();
    if (channels < 1 || channels > 2)
        return;
    void* memory = voice->getMemoryBuffer(VocoderBytes);
    if (memory == nullptr)
        return;
    // The root key's distance from key 60 in octaves; for example, root 72 gives 1.
    s->rootOffset = float(hook->phaseVocRootKey() - 60) / 12.0f;
    float const zoneTempo = hook->phaseVocZoneTempo();
    // A zone tempo of 120 gives 2 s, the same as without tempo tracking, so the default Speed of
    // 0.5 makes speedBase 1.
    float const barTime = tempoTrack != 0 && zoneTempo > 0.0f ? 240.0f / zoneTempo : 2.0f;
    s->speedBase = barTime * float(speed);
    s->vocoder = new (memory) PhaseVoc();
    // The default Smoothing of 25 gives 0.2 + 0.01·650 = 6.7; 0 gives 0.2.
    s->vocoder->setSmoothing(float(0.2 + 0.01 * (smoothing * smoothing + smoothing)));
    s->vocoder->init(shared_.get(), hook->phaseVocSource(), channels);
    s->voice = hook;
    applySettings(*s, state->values);  // the settings hold from the first frame on
    // The vocoder is installed last, once it is fully set, because the voice reads from it from
    // then on.
    hook->installPhaseVoc(s->vocoder);
}

void FilterTimestretch::applySettings(TimestretchState& s, float const* in) const {
    // Without a pitch pointer the pitch equals the root offset, so the keytrack and formant-track
    // terms vanish.
    float const pitch = s.pitch != nullptr ? *s.pitch : s.rootOffset;
    // With Keytrack, a voice one octave above its root gives a = −1 and so half the speed.
    float const a = in[InSpeed] + (keytrack != 0 ? s.rootOffset - pitch : 0.0f);
    double v = double(s.speedBase) * std::exp2(double(a));
    if (tempoTrack != 0 && context_ != nullptr)
        v *= context_->tempo / 120.0;
    s.vocoder->setSpeed(float(std::min(v, 16.0)));
    float const exponent = float(formantShift) - 0.5f + in[InFormantShift] +
                           (s.rootOffset - pitch) * (0.5f - float(formantTrack) / 200.0f);
    s.vocoder->setFormant(std::fabs(exponent) < 0.001f ? 1.0f : std::pow(4.0f, -exponent));
    float const decay = float(endDecay) + in[InEndDecay];
    // The End Decay setting alone switches the freeze on; its input only changes the decay value
    // passed along.
    s.vocoder->setFreeze(endDecay > 0.0, decay, float(endDamping) + in[InEndDamping]);
}

void FilterTimestretch::render(FilterState* state, float**, int, int&) {
    TimestretchState& s = *stretchState(state);
    // The settings are applied only when init placed a vocoder.
    if (bypass == 0 && s.vocoder != nullptr)
        applySettings(s, state->values);
    resetInputs(state);
}

void FilterTimestretch::free(FilterState* state) {
    // Only a record this module initialised is touched.
    if (state->filter != this)
        return;
    TimestretchState& s = *stretchState(state);
    if (s.voice != nullptr)
        s.voice->installPhaseVoc(nullptr);
    s.vocoder = nullptr;
    s.voice = nullptr;
}

}  // namespace tarvo
