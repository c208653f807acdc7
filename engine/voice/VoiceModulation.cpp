// Modulation of a voice: at note start the group's mod sources, routings and
// filters get their run-time copies inside the voice (initMod); every slice
// the sources advance, the voice's destinations are rebuilt from their bases,
// every routing is applied in a fixed order, and volume, pan and pitch become
// the playback increment and the output gain targets (updateMod).
#include <algorithm>
#include <cmath>

#include "engine/dsp/filters/Filter.h"
#include "engine/dsp/filters/utility/UtilityCommon.h"
#include "engine/dsp/modulation/ModRouting.h"
#include "engine/dsp/modulation/ModSource.h"
#include "engine/model/Context.h"
#include "engine/script/ScriptEvent.h"
#include "engine/voice/Group.h"
#include "engine/voice/Instrument.h"
#include "engine/voice/Voice.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr float SilenceLevel = 0.000001f;
constexpr int BlockSamples = 64;  // the slice all modulation times refer to
constexpr float kOne = 1.0f;
constexpr float kZero = 0.0f;
constexpr float MaxTuneMod = 10.0f;  // octaves

// A custom destination code, taken apart.
struct CustomCode {
    explicit CustomCode(int32_t code)
        : param(code & ModRouting::CodeParamMask),
          target((code >> ModRouting::CodeTargetShift) & 0xFF),
          multiplies((code & ModRouting::CodeMultiply) != 0),
          modSource((code & ModRouting::CodeModSource) != 0) {}
    int param;
    int target;
    bool multiplies;
    bool modSource;
};

template <class T>
T* each(Module* module) {
    return dynamic_cast<T*>(module);
}

}  // namespace

float const* Voice::sourceValue(ModRouting const& routing, Mod& mod, bool fullPitchKey) {
    Instrument const* owner = group ? Instrument::of(group) : nullptr;
    RandomSource* random = owner ? &const_cast<Instrument*>(owner)->random() : nullptr;
    int const source = routing.source;
    switch (source) {
    case ModRouting::Constant: return &kOne;
    case ModRouting::Random:
        mod.held = random ? float(double(random->next31()) * (1.0 / 1073741824.0) - 1.0) : 0.0f;
        return &mod.held;
    case ModRouting::RandomPlus:
        mod.held = random ? float(double(random->next31()) * (1.0 / 2147483648.0)) : 0.0f;
        return &mod.held;
    case ModRouting::PitchBend:
    case ModRouting::Aftertouch:
    case ModRouting::MidiCC: {
        if (owner == nullptr)
            return &kZero;
        int const channel = routing.useMidiChannel && event != nullptr ? event->channel : -1;
        int const slot = source == ModRouting::PitchBend    ? 128
                         : source == ModRouting::Aftertouch ? 129
                                                             : std::clamp(int(routing.cc), 0, 127);
        return owner->normalizedControllers(channel) + slot;
    }
    case ModRouting::Key: return fullPitchKey ? &pitch_ : &modKey;
    case ModRouting::Velocity: return &modVelocity;
    case ModRouting::ReleaseTimer: return &releaseTimer;
    case ModRouting::Glide: return event ? &event->glide : &kZero;
    case ModRouting::EventParam0:
    case ModRouting::EventParam1:
    case ModRouting::EventParam2:
    case ModRouting::EventParam3: return event ? &event->parFloat[source - ModRouting::EventParam0] : &kZero;
    case ModRouting::ReleaseVelocity: return &releaseVelocity;
    case ModRouting::VelocityInZone:
        mod.held = 0.0f;
        if (zone != nullptr && event != nullptr && zone->highVel > zone->lowVel)
            mod.held = float(event->value - zone->highVel) / float(zone->highVel - zone->lowVel);
        return &mod.held;
    case ModRouting::ZoneParam1:
    case ModRouting::ZoneParam2:
        mod.held = zone ? float(source == ModRouting::ZoneParam1 ? zone->param1 : zone->param2) : 0.0f;
        return &mod.held;
    default: {
        // "Mod 17" and "Mod 18" name sources past the 16 a voice runs: they read 0.
        int const n = source - ModRouting::Mod1;
        return n >= 0 && n < modSrcCount_ ? &modSrc_[n].output() : &kZero;
    }
    }
}

Mod* Voice::addMod(ModRouting* routing, float* destination, bool multiplies, bool fullPitchKey) {
    if (modCount_ >= MaxMods || routing == nullptr || destination == nullptr)
        return nullptr;
    Mod& mod = mods_[modCount_++];
    float const* from = sourceValue(*routing, mod, fullPitchKey);
    float const blockTime = context ? float(BlockSamples * double(context->samplePeriod)) : 0.001f;
    mod.init(routing, from, destination, multiplies, blockTime);
    return &mod;
}

void Voice::initMod() {
    modSrcCount_ = 0;
    modCount_ = 0;
    modSourcePart_ = 0;
    filterPart_ = 0;
    ampEnv_ = nullptr;
    ownRelease = false;
    pitchWanted_ = false;
    age_ = 0.0;
    freeFilters();
    Instrument* owner = group ? Instrument::of(group) : nullptr;
    RandomSource* random = owner ? &owner->random() : nullptr;
    ModuleList* sources = group ? group->getList(Group::kModSources) : nullptr;
    ModuleList* routings = group ? group->getList(Group::kModRoutings) : nullptr;

    // 1. One running copy per source (list position n is "Mod n + 1").
    int const sourceCount = sources ? std::min(sources->size(), int(MaxModSources)) : 0;
    for (int i = 0; i < sourceCount; ++i) {
        modSrc_[i] = ModSrc{};
        modSrc_[i].preInit(each<ModSource>(sources->at(i)), context, random);
    }
    modSrcCount_ = sourceCount;

    // 2. The sources' "Intensity" routings.
    auto sourceRoutings = [&](bool intensity) {
        for (int i = 0; i < modSrcCount_; ++i) {
            ModSrc& copy = modSrc_[i];
            ModuleList* own = copy.source ? copy.source->routings() : nullptr;
            for (int r = 0; own != nullptr && r < own->size(); ++r) {
                ModRouting* routing = each<ModRouting>(own->at(r));
                if (routing == nullptr || (routing->dest == 0) != intensity)
                    continue;
                int const slot = std::clamp(int(routing->dest), 0, ModSource::MaxInputs);
                if (Mod* mod = addMod(routing, &copy.slots[slot], routing->multiplicative, false)) {
                    mod->apply();
                    copy.inputCount = std::max(copy.inputCount, slot);
                }
            }
        }
    };
    sourceRoutings(true);

    // 3. Group routings: codes into a mod source now, into a filter at step 9,
    // the voice's own destinations at step 7.
    ModRouting* forVoice[MaxMods];
    ModRouting* forFilters[MaxMods];
    int voiceWaiting = 0;
    int filterWaiting = 0;
    for (int r = 0; routings != nullptr && r < routings->size(); ++r) {
        ModRouting* routing = each<ModRouting>(routings->at(r));
        if (routing == nullptr)
            continue;
        routing->setPitchBendRange(owner ? owner->pitchBendOctaves() : nullptr);
        CustomCode const code(routing->customDest);
        bool const custom = routing->dest == ModRouting::Custom && routing->customDest != 0;
        if (custom && code.modSource) {
            int const n = code.target - 1;
            if (code.param < ModSource::MaxInputs && n >= 0 && n < modSrcCount_ && modSrc_[n].source) {
                ModSrc& copy = modSrc_[n];
                if (Mod* mod = addMod(routing, &copy.slots[code.param], code.multiplies, false)) {
                    mod->apply();
                    copy.inputCount = std::max(copy.inputCount, code.param);
                }
            }
        } else if (custom && code.target != 0) {
            if (filterWaiting < MaxMods)
                forFilters[filterWaiting++] = routing;
        } else if (voiceWaiting < MaxMods) {
            forVoice[voiceWaiting++] = routing;
        }
    }

    // 4. The sources' other routings, then each source starts from its inputs.
    sourceRoutings(false);
    for (int i = 0; i < modSrcCount_; ++i) {
        ModSrc& copy = modSrc_[i];
        if (copy.source == nullptr)
            continue;
        if (copy.source->randomAmount > 0.0)
            copy.value = float(copy.randomLevel());
        if (copy.position == 0.0 && copy.index == 0)
            copy.restart();
        copy.output() = float(copy.startLevel);
    }

    // 5. Empty slots read 0.
    for (int i = modSrcCount_; i < MaxModSources; ++i)
        modSrc_[i].output() = 0.0f;

    // 6.
    modSourcePart_ = modCount_;

    // 7. The voice's own destinations.
    for (int w = 0; w < voiceWaiting; ++w) {
        ModRouting* routing = forVoice[w];
        int const dest = std::clamp(int(routing->dest), 0, DestCount - 1);
        float* destination = &dest_[dest];
        bool multiplies = routing->multiplicative;
        if (dest == ModRouting::Custom && routing->customDest != 0) {
            CustomCode const code(routing->customDest);
            if (code.param < 1 || code.param > 4)
                continue;  // no such voice destination
            destination = &dest_[code.param - 1];
            multiplies = code.multiplies;
        }
        Mod* mod = addMod(routing, destination, multiplies, false);
        // A sustaining source multiplying the volume is the amplitude envelope:
        // it ends the voice when it has finished.
        int const n = routing->source - ModRouting::Mod1;
        if (mod != nullptr && ampEnv_ == nullptr && dest == ModRouting::Volume && routing->multiplicative &&
            n >= 0 && n < modSrcCount_ && modSrc_[n].source != nullptr && modSrc_[n].source->holdAtSustain) {
            ampEnv_ = &modSrc_[n];
            ownRelease = true;
        }
    }
    filterPart_ = modCount_;

    // 8. The first slice's values; the output gains start there.
    updateMod(0);
    std::copy(std::begin(targets_), std::end(targets_), std::begin(gains_));

    // 9. The filter chain and the routings into it.
    initFilters(filterWaiting, forFilters);
}

void Voice::initFilters(int waitingCount, ModRouting** waiting) {
    ModuleList* filters = group ? group->getList(Group::kFilters) : nullptr;
    int const count = filters ? std::min(filters->size(), int(MaxFilters)) : 0;
    float const period = context ? context->samplePeriod : 1.0f / 44100.0f;
    memoryOffset_ = 0;
    for (int i = 0; i < count; ++i) {
        FilterState& state = filterStates_[i];
        Filter* filter = each<Filter>(filters->at(i));
        state.filter = filter;
        filterCount_ = i + 1;
        if (filter == nullptr)
            continue;  // a chain module this engine does not play yet
        filter->init(&state, this, period);
        memoryOffset_ += memoryRegionBytes(filter->getRequiredMemoryBufferBytes());
        ModuleList* own = filter->routings();
        for (int r = 0; own != nullptr && r < own->size(); ++r) {
            ModRouting* routing = each<ModRouting>(own->at(r));
            if (routing != nullptr && routing->dest >= 0 && routing->dest < filter->modInputCount())
                addMod(routing, &state.values[routing->dest], routing->multiplicative, true);
        }
    }
    for (int w = 0; w < waitingCount; ++w) {
        CustomCode const code(waiting[w]->customDest);
        int const n = code.target - 1;
        if (n < 0 || n >= filterCount_ || filterStates_[n].filter == nullptr)
            continue;
        if (code.param < filterStates_[n].filter->modInputCount())
            addMod(waiting[w], &filterStates_[n].values[code.param], code.multiplies, true);
    }
}

void Voice::freeFilters() {
    for (int i = 0; i < filterCount_; ++i) {
        if (filterStates_[i].filter != nullptr)
            filterStates_[i].filter->free(&filterStates_[i]);
        filterStates_[i].filter = nullptr;
    }
    filterCount_ = 0;
}

void Voice::updateMod(int samples) {
    double const period = context ? double(context->samplePeriod) : 1.0 / 44100.0;
    double const seconds = samples * period;
    double const beats = context ? samples * context->beatsPerSample : 0.0;
    age_ += seconds;
    for (int i = 0; i < modSrcCount_; ++i)
        modSrc_[i].update(seconds, beats);

    // The destinations' bases.
    dest_[DestVolume] = (event ? event->volume : 1.0f) * (zone ? zone->gain : 1.0f) * crossfadeGain;
    dest_[DestPan] =
        float((group ? group->pan : 0.5) + (zone ? zone->panOffset : 0.0f) + (event ? event->pan : 0.0f));
    dest_[DestTune] = 0.0f;
    dest_[DestSampleStart] = float(group ? group->sampleStart : 0.0);
    dest_[DestCustom] = 0.0f;
    // Tune in octaves; the key itself is in the base playback ratio.
    tuneBase_ = (owner ? owner->getTune() : 0.0) + (group ? group->tuneOctaves : 0.0) +
                (event ? double(event->tune) : 0.0);

    // The routings in creation order; a note-off sends the sources to their
    // release between the sources' own routings and the rest.
    for (int i = 0; i < modSourcePart_; ++i)
        mods_[i].apply();
    if (releaseFlag) {
        releaseFlag = false;
        for (int i = 0; i < modSrcCount_; ++i)
            modSrc_[i].release();
    }
    for (int i = modSourcePart_; i < filterPart_; ++i)
        mods_[i].apply();
    // Routings may bring any value: the pitch they add stays within ten
    // octaves and a value that is not a number adds nothing.
    float const tuneMod = std::isnan(dest_[DestTune]) ? 0.0f : std::clamp(dest_[DestTune], -MaxTuneMod, MaxTuneMod);
    double const zoneTune = zone ? zone->tuneOctaves : 0.0;
    double const tune = tuneBase_ + double(tuneMod) + zoneTune;
    // Routings into filters read "Key" as the full pitch of this slice, in
    // octaves from key 60 like the note's own "Key" value: the chain's
    // generators play their base frequency there.
    pitch_ = float(double((event ? event->note : 60) - 60) / 12.0 + tune);
    for (int i = filterPart_; i < modCount_; ++i)
        mods_[i].apply();

    if (tune != lastTune_) {
        lastTune_ = tune;
        lastTuneRatio_ = std::exp2(tune);
    }
    increment = lastTuneRatio_ * baseRatio_;
    float const pan = std::isnan(dest_[DestPan]) ? 0.5f : std::clamp(dest_[DestPan], 0.0f, 1.0f);
    float volume = std::max(dest_[DestVolume], 0.0f);
    if (!(volume < 1e30f))
        volume = 0.0f;  // a routing made it infinite or not a number
    if (std::isnan(dest_[DestSampleStart]))
        dest_[DestSampleStart] = 0.0f;
    // A loop that follows the start moves with it at its next loop point.
    startModulation = dest_[DestSampleStart];
    fadeFrom_ = fadeGain;
    fadePerSample_ = 0.0f;
    if (fading && samples > 0 && context != nullptr) {
        fadePerSample_ = fadeStep / float(std::max(1, context->renderBlockSize));
        fadeGain += fadePerSample_ * float(samples);
        if (fadeStep > 0.0f && fadeGain >= 1.0f) {
            fadeGain = 1.0f;
            fading = false;
            fadeStep = 0.0f;
        } else if (fadeStep < 0.0f && fadeGain <= 0.0f && !fadeStops) {
            // Silent but alive: a fade-in may follow.
            fadeGain = 0.0f;
            fading = false;
            fadeStep = 0.0f;
        }
    }
    // The fade is applied per sample by the render call (fadeFrom_,
    // fadePerSample_); the gain targets leave it out.
    if (ampEnv_ != nullptr) {
        level = ampEnv_->output();
        attackProgress = ampEnv_->index > 0 || ampEnv_->length <= 0.0
                             ? 1.0f
                             : float(std::clamp(ampEnv_->position / ampEnv_->length, 0.0, 1.0));
    }
    volume_ = volume * std::clamp(fadeGain, 0.0f, 1.0f);
    sendVolume_ = 0.70710677f * volume_;
    pan_ = pan;
    float const h = 0.828427f * (pan - pan * pan);
    targets_[0] = (1.0f - pan + h) * volume;
    targets_[1] = (pan + h) * volume;
    targets_[2] = 0.70710677f * volume;
}

bool Voice::envelopeEnded() {
    if (volume_ < SilenceLevel)
        return true;
    // The envelope is done but left a level: a released voice fades out.
    if (state == Released && !fading)
        startFade();
    return false;
}

float const* Voice::getPitch(bool keepAlive) {
    pitchWanted_ = pitchWanted_ || keepAlive;
    return &pitch_;
}

void const* Voice::getInfo(int what) const {
    switch (what) {
    case InfoContext: return context;
    case InfoEvent: return event;
    case InfoKey: return &noteKey_;
    case InfoVelocity: return &noteVelocity_;
    case InfoVolume: return &sendVolume_;
    case InfoPan: return &pan_;
    case InfoGroupGain: return group != nullptr ? &group->gain : nullptr;
    case InfoPieceOffset: return &pieceOffset_;
    default: return nullptr;
    }
}

void Voice::setModSource(int index, float value) {
    if (index < 0) {
        int const par = -index - 1;
        if (event != nullptr && par < 8) {
            event->parFloat[par] = value;
            event->parInt[par] = int(value * 1000000.0f);
        }
        return;
    }
    if (Instrument* owner = group ? Instrument::of(group) : nullptr)
        owner->setControllerFromVoice(index, value);
}

}  // namespace tarvo
