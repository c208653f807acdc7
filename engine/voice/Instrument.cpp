/*
 * Hosts one instrument's model and audio-thread state: parameter storage bound to fields, the
 * module lists (groups, mappings, voice groups, FX buses and others), MIDI controller values,
 * condition counters and a small queue of parameter smoothings. initAudio binds a Context and
 * passes it to groups, mappings and effect buses; per block, renderVoices cuts the block at the
 * event layer's boundaries and lets every group render each piece, then renderEffects advances
 * smoothings and runs the effect buses. Note events first advance the keyswitch, alternate and
 * random counters and then go to each group the event allows. List changes on the message thread
 * go through changeList, which takes ownership of the module handed in.
 */
#include "engine/voice/Instrument.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Bus.h"
#include "engine/dsp/EffectBus.h"
#include "engine/model/Context.h"
#include "engine/model/TextSink.h"
#include "engine/script/MidiFile.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptInterface.h"
#include "engine/voice/Condition.h"
#include "engine/voice/Group.h"
#include "engine/voice/SamplePool.h"
#include "engine/voice/VoiceGroup.h"
#include "engine/voice/VoicePool.h"
#include "engine/voice/Zone.h"

namespace tarvo {
namespace {

constexpr uint32_t Reinit = 0xC0000000u;
constexpr uint32_t Locked = 0x20000000u;

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "Instrument", nullptr},
    {"Name", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Blob Number", nullptr, 0, 1, 999, 0, 1, Param::Integer, Param::StylePlain, "None", nullptr},
    {"Blob Path", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Volume", "dB", -100, 0.629960525, 12.04, 0, 1, Param::Normalized, Param::StyleCubeDb, nullptr, nullptr},
    {"Tune", nullptr, -36, 0, 36, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Output", nullptr, 1, 1, 999, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Voices", nullptr, 0, 0, 999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Sustain Pedal", nullptr, 0, 1, 3, 0, 1, Param::Integer, Param::StylePlain, "Off|On|Latch|Damper", nullptr},
    {"Glide", nullptr, 0, 0, 2, 0, 1, Param::Integer, Param::StylePlain, "Off|On|Auto", nullptr},
    {"Default Keyswitch", nullptr, 0, 36, 127, 0, 1, Param::Integer, Param::StyleNote, nullptr, nullptr},
    {"Pitch Bend Range", "semi", 0, 12, 96, 0, 1, Param::Integer, Param::StylePlain, nullptr, nullptr},
    {"Active Events", nullptr, 0, 0, 99999, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"Script Defines", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StylePlain, nullptr, nullptr},
    {"Overview Size", "points", 0, 0, 4000, 0, 1, Param::Integer, Param::StylePlain, "-", nullptr},
    {"Version", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleInternal, nullptr, nullptr},
    {"Editor Data", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleInternal, nullptr, nullptr},
    {"Groups", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Mappings", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Voice Groups", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"FX Busses", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Wavetables", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"MIDI Files", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Data Files", nullptr, 0, 0, 0, Locked, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {"Scripts", nullptr, 0, 0, 0, Reinit, 0, Param::Modules, Param::StylePlain, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// The table holds one entry per parameter index plus the null-named terminator, so its length must
// be kCount + 1.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == Instrument::kCount + 1);

}  // namespace

Instrument::Instrument(Module* parent) : Module(parent) {
    // "Overview Size" lives in the sample pool, which loads the samples.
    SamplePool* const pool = samplePool();
    // Pointers must follow the kParams order; null marks the fixed module-name slot and the list
    // parameters, which have no field. "Overview Size" is stored in the sample pool when there is
    // one.
    void* const storage[] = {nullptr, &name, &blobNumber, &blobPath, &volume, &tune, &output, &voices,
                             &sustainPedal, &glide, &defaultKeyswitch, &pitchBendRange, &activeEvents,
                             &scriptDefines, pool ? &pool->overviewSize : &overviewSize, &version, &editorData,
                             nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    static_assert(sizeof(storage) / sizeof(storage[0]) == kCount);
    // Before version.set, so the engine version is written over whatever initParams leaves in that
    // field.
    initParams(kParams, storage, false);
    version.set(EngineVersion);
    if (pool != nullptr)
        voicePool_ = pool->voicePool();
    events_ = std::make_unique<ScriptInterface>(this);
    // Controller 11 starts at full scale (127, normalized 1.0), which is also the value
    // controllerEvent restores on controller 121.
    controllers_[11] = 127;
    normalized_[11] = 1.0f;
}

Instrument::~Instrument() {
    // Voices are released before the children are destroyed.
    if (voicePool_ != nullptr)
        voicePool_->freeAll();
    destroyChildren();
}

// Walks up the parent chain, starting with the module itself, and returns the first one typed
// "Instrument", or null.
Instrument* Instrument::of(Module* module) {
    for (Module* m = module; m != nullptr; m = m->getParent())
        if (m->isType("Instrument"))
            return static_cast<Instrument*>(m);
    return nullptr;
}

SamplePool* Instrument::samplePool() const {
    Module* parent = getParent();
    return parent != nullptr && parent->isType("SamplePool") ? static_cast<SamplePool*>(parent) : nullptr;
}

// A null layer is ignored, so events_ is never emptied; a new layer is started at once when a
// context is already bound.
void Instrument::setEventLayer(std::unique_ptr<EventLayer> layer) {
    if (layer == nullptr)
        return;
    events_ = std::move(layer);
    if (context_ != nullptr)
        events_->initAudio(context_);
}

void Instrument::setParameter(int index, ParamValue& value) {
    // Every list parameter, from kGroups to kScripts, is an insert or removal rather than a stored
    // value.
    if (index >= kGroups && index <= kScripts) {
        changeList(index, value);
        return;
    }
    storeClamped(index, value);
    switch (index) {
    case kVolume:
        // The cube mapping gives 4 × 0.63³ ≈ 1.0001 near the default; values within 0.001 of 0.63
        // snap to exactly unity gain. For example, volume 0.5 gives 4 × 0.125 = 0.5.
        outputGain_ = std::fabs(volume - 0.63) < 0.001 ? 1.0f : float(4.0 * volume * volume * volume);
        break;
    // Tune is kept in octaves; for example, a master tune of 0 and a tune of 12 semitones give
    // 1.0.
    case kTune: totalTune_ = (masterTune_ + tune) / 12.0; break;
    case kPitchBendRange: pitchBendOctaves_ = float(pitchBendRange / 12.0); break;
    case kSustainPedal: events_->setSustainMode(sustainPedal); break;
    case kGlide: events_->setGlideMode(glide); break;
    default: break;
    }
}

// value.data is the module to insert (null means remove) and value.count is the list position. The
// instrument owns any module handed in, so every early exit after the null-list check destroys it.
void Instrument::changeList(int index, ParamValue& value) {
    ModuleList* list = getList(index);
    Module* child = static_cast<Module*>(value.data);
    if (list == nullptr)
        return;
    if (index == kVoiceGroups && list->size() > 0 && value.count == 0) {
        // The first voice group can neither be replaced nor removed; a module
        // handed in for that place is owned here and must not leak.
        Module::destruct(child);
        return;
    }
    if (child != nullptr) {
        if (!acceptsChild(index, *child)) {
            Module::destruct(child);
            return;
        }
        // The parent is set before initAudio and before insertion, so the child can reach the
        // instrument while it starts up.
        child->setParent(this);
        if (index == kGroups) {
            auto* group = static_cast<Group*>(child);
            // Groups always get the voice pool, even without a context, so they can start voices
            // once audio begins.
            group->setVoicePool(voicePool_);
            if (context_ != nullptr)
                group->initAudio(context_);
        } else if (index == kMappings && context_ != nullptr) {
            static_cast<Mapping*>(child)->initAudio(context_);
        } else if (index == kFxBusses && context_ != nullptr) {
            static_cast<EffectBus*>(child)->initAudio(context_);
        } else if (index == kMidiFiles) {
            static_cast<MidiFile*>(child)->prepare();
        }
        list->insertDelete(value.count, child);
    } else {
        Module* removed = list->insertDelete(value.count, nullptr);
        if (removed != nullptr) {
            // Controller assignments, event-layer references and pending smoothings that point
            // into the removed subtree are dropped before it is destroyed.
            forgetSubtree(removed);
            Module::destruct(removed);
        }
    }
    switch (index) {
    case kGroups:
        // The keyswitch, alternate and random counts depend on every group's conditions, so each
        // group change recounts them. The event layer tracks at most MaxMaskedGroups groups.
        recalcConditionRanges();
        events_->setNumGroups(std::min(list->size(), MaxMaskedGroups));
        break;
    case kVoiceGroups: pointVoicesAtFirstVoiceGroup(); break;
    case kFxBusses: renumberBuses(); break;
    case kMappings: events_->mappingChanged(); break;
    default: break;
    }
}

void Instrument::renumberBuses() {
    ModuleList* buses = getList(kFxBusses);
    // Bus i gets code -(i + 1), the negative output number that getBus maps back to that bus.
    for (int i = 0; i < buses->size(); ++i)
        if (auto* bus = static_cast<EffectBus*>(buses->at(i)))
            bus->busCode = -(i + 1);
}

void Instrument::pointVoicesAtFirstVoiceGroup() {
    ModuleList* groups = getList(kVoiceGroups);
    auto* first = static_cast<VoiceGroup*>(groups->at(0));
    // The "Voices" parameter shows the first voice group's count, or the instrument's own field
    // when there is no voice group.
    getParameterValues()[kVoices].data = first ? static_cast<void*>(&first->voices) : static_cast<void*>(&voices);
}

void Instrument::forgetSubtree(Module* root) {
    // A module is inside the subtree when root is the module itself or one of its ancestors.
    auto inside = [root](Module* module) {
        for (Module* m = module; m != nullptr; m = m->getParent())
            if (m == root)
                return true;
        return false;
    };
    for (Assignment& entry : assignments_)
        if (entry.module != nullptr && inside(entry.module))
            entry = Assignment{};
    if (events_ != nullptr)
        events_->moduleLeaving(root);
    // Removal swaps the last entry in and does not advance i, so the swapped-in entry is checked
    // too.
    for (int i = 0; i < smoothingCount_;) {
        if (inside(smoothing_[i].module))
            smoothing_[i] = smoothing_[--smoothingCount_];
        else
            ++i;
    }
}

void Instrument::lastVoiceDetached(ScriptEvent* event) { events_->lastVoiceDetached(event); }

void Instrument::requestPreloadUpdate() {
    if (SamplePool* pool = samplePool())
        pool->requestUpdatePreload();
}

void Instrument::setMasterTune(double semitones) {
    masterTune_ = semitones;
    totalTune_ = (masterTune_ + tune) / 12.0;
}

uint32_t Instrument::nextRandom() { return random_.next31(); }

float const* Instrument::controllerSlot(int controller) const {
    // Out-of-range numbers are clamped to the first or last slot rather than rejected, so the
    // pointer is always inside normalized_.
    return &normalized_[std::clamp(controller, 0, ControllerSlots - 1)];
}

// Only controllers 0–127 are written; the value goes to the shared arrays and to every channel's
// row.
void Instrument::writeController(int controller, float normalized) {
    if (controller < 0 || controller > 127)
        return;
    float const value = std::clamp(normalized, 0.0f, 1.0f);
    // Scaling by 127.999 maps 1.0 to 127 and 0.5 to 63 without rounding past 127.
    controllers_[controller] = int32_t(value * 127.999f);
    normalized_[controller] = value;
    for (auto& row : normalizedByChannel_)
        row[controller] = value;
}

// The single-producer ring buffer is full when written minus read reaches the slot count; the word
// is then dropped and false returned. The release store publishes the word before the counter
// moves.
bool Instrument::pushOutgoingController(uint32_t word) {
    uint32_t const written = outgoingWritten_.load(std::memory_order_relaxed);
    if (written - outgoingRead_.load(std::memory_order_acquire) >= OutgoingControllerSlots)
        return false;
    outgoing_[written % OutgoingControllerSlots] = word;
    outgoingWritten_.store(written + 1, std::memory_order_release);
    return true;
}

// The queue is empty when both counters match; the acquire load pairs with the producer's release
// store, so the word read is the one written.
bool Instrument::popOutgoingController(uint32_t& word) {
    uint32_t const read = outgoingRead_.load(std::memory_order_relaxed);
    if (read == outgoingWritten_.load(std::memory_order_acquire))
        return false;
    word = outgoing_[read % OutgoingControllerSlots];
    outgoingRead_.store(read + 1, std::memory_order_release);
    return true;
}

int Instrument::controllerValue(int controller) const {
    return controller >= 0 && controller < ControllerSlots ? controllers_[controller] : 0;
}

// A channel outside 0–15 (for example -1) reads the value shared across channels.
float Instrument::normalizedController(int controller, int channel) const {
    if (controller < 0 || controller >= ControllerSlots)
        return 0.0f;
    if (channel >= 0 && channel < 16)
        return normalizedByChannel_[channel][controller];
    return normalized_[controller];
}

// ------------------------------------------------------------------- audio

void Instrument::initAudio(Context* context) {
    // Calling with null starts audio again on the context already bound; only a new context also
    // updates the pool's maximum polyphony.
    bool const newContext = context != nullptr;
    if (context != nullptr)
        context_ = context;
    if (context_ == nullptr)
        return;
    audioPending_ = false;
    // The per-block smoothing step is 3000 divided by the sample rate; at 48000 Hz each
    // renderEffects call moves a value 1/16 of the way to its target. Pending smoothings jump to
    // their targets because the context may have changed.
    smoothingCoefficient_ = 3000.0 * (1.0 / context_->sampleRate);
    applySmoothingNow();
    // The two buses are created once, over the context's scratch memory, and start with no active
    // channels.
    if (!voiceBus_) {
        voiceBus_ = std::make_unique<Bus>(context_->scratchA, Bus::MaxChannels, Context::ScratchFramesA);
        groupBus_ = std::make_unique<Bus>(context_->scratchB, Bus::MaxChannels, Context::ScratchFramesB);
        voiceBus_->activeMask = 0;
        groupBus_->activeMask = 0;
    }
    if (rangesStale_)
        recalcConditionRanges();
    // A keyswitch of 0 means none is chosen yet, so the instrument's default is used.
    if (keyswitch_ == 0)
        keyswitch_ = defaultKeyswitch;
    if (voicePool_ != nullptr) {
        voicePool_->setVoiceGroups(&getParameterValues()[kVoiceGroups]);
        // Every voice is freed before groups restart, so no voice outlives the group state it was
        // started with.
        voicePool_->freeAll();
        if (newContext)
            voicePool_->updateMaxPolyphony();
    }
    pointVoicesAtFirstVoiceGroup();
    lastSyncCounter_ = context_->syncCounter;
    events_->initAudio(context_);
    for (Module* m : *getList(kGroups)) {
        auto* group = static_cast<Group*>(m);
        group->setVoicePool(voicePool_);
        group->initAudio(context_);
    }
    for (Module* m : *getList(kMappings))
        static_cast<Mapping*>(m)->initAudio(context_);
    for (Module* m : *getList(kFxBusses))
        static_cast<EffectBus*>(m)->initAudio(context_);
    renumberBuses();
}

void Instrument::applySmoothingNow() {
    for (int i = 0; i < smoothingCount_; ++i)
        smoothing_[i].module->setNumber(smoothing_[i].index, smoothing_[i].target);
    smoothingCount_ = 0;
}

void Instrument::midi(MIDI const& message, float tuneSemitones) {
    ++modificationCounter;
    int const status = message.status & 0xF0;
    int const controller = message.data1;
    // Only control changes 1–119 can drive an assigned parameter. A pending assignment parked in
    // slot 0 moves to the first controller that arrives.
    if (status == 0xB0 && controller >= 1 && controller <= 119) {
        if (assignments_[0].module != nullptr) {
            assignments_[controller] = assignments_[0];
            assignments_[0] = Assignment{};
        }
        Assignment const& entry = assignments_[controller];
        if (entry.module != nullptr && entry.index > 0 && entry.index < entry.module->getParameterCount()) {
            Param const& def = entry.module->getParameterList()[entry.index];
            // The controller value maps linearly onto the parameter range and is rounded half away
            // from zero. For example, on -36..36, a value of 64 gives -36 + 72 × 0.5039 ≈ 0.28,
            // which rounds to 0.
            double const p = std::clamp(message.data2, 0, 127) / 127.0;
            bool handled = true;
            if (def.type == Param::Real || def.type == Param::Integer) {
                double const v = def.min + (def.max - def.min) * p;
                entry.module->setNumber(entry.index, v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
            } else if (def.type == Param::Normalized) {
                entry.module->setNumber(entry.index, p);
            } else {
                handled = false;
            }
            if (handled) {
                ++entry.module->modificationCounter;
                internalChanges_.fetch_add(1, std::memory_order_acq_rel);
                if (scriptCallback_ != nullptr)
                    scriptCallback_->parameterChanged(entry.module, entry.index);
                // A handled controller is used up here and never reaches the event layer;
                // unhandled types and unassigned controllers fall through to it.
                return;
            }
        }
    }
    events_->midi(message, tuneSemitones);
}

bool Instrument::setMidiCCAssignment(int controller, Module* module, int index) {
    // A controller of -1 clears every assignment of the module, or all assignments when module is
    // null.
    if (controller == -1) {
        for (Assignment& entry : assignments_)
            if (module == nullptr || entry.module == module)
                entry = Assignment{};
        return true;
    }
    if (controller < 0 || controller >= AssignmentSlots)
        return false;
    if (module == nullptr) {
        assignments_[controller] = Assignment{};
        return true;
    }
    if (index < 1 || index >= module->getParameterCount())
        return false;
    Param const& def = module->getParameterList()[index];
    // Only single, numeric, assignable parameters can be driven by a controller.
    if (def.count > 1 || !def.isNumeric() || !def.isAssignable())
        return false;
    assignments_[controller] = Assignment{module, index};
    return true;
}

Module* Instrument::assignedModule(int controller) const {
    return controller >= 0 && controller < AssignmentSlots ? assignments_[controller].module : nullptr;
}

int Instrument::assignedIndex(int controller) const {
    return controller >= 0 && controller < AssignmentSlots ? assignments_[controller].index : 0;
}

void Instrument::noteEvent(ScriptEvent* event) {
    if (event == nullptr)
        return;
    if (!event->isRelease()) {
        int const k = event->note;
        // A note inside the span of all keyswitch conditions becomes the current keyswitch. With
        // no keyswitch condition the span is 127..0, which no note matches.
        if (k >= lowestKeyswitch_ && k <= highestKeyswitch_)
            keyswitch_ = k;
        if (alternateMax_ > 0)
            alternatePosition_ = alternatePosition_ < alternateMax_ ? alternatePosition_ + 1 : 1;
        if (randomCount_ > 0) {
            int const r = randomCount_;
            // With more than two random conditions, the step is 1 to r − 1, so the position always
            // changes. For example, with r = 4, position 3 and step 2, the sum 5 wraps to 1. With
            // r ≤ 2 the step is 0 or 1.
            int const step = r > 2 ? 1 + int(nextRandom() % uint32_t(r - 1)) : int(nextRandom() % 2u);
            int position = randomPosition_ + step;
            if (position > r)
                position -= r;
            randomPosition_ = position;
        }
    }
    ModuleList* groups = getList(kGroups);
    int const n = groups->size();
    for (int j = 0; j < n; ++j) {
        // In group state 2, groups past the MaxMaskedGroups mask are not reached.
        if (event->groupState == 2 && j >= MaxMaskedGroups)
            break;
        if (!event->groupAllowed(j))
            continue;
        auto* group = static_cast<Group*>(groups->at(j));
        uint32_t const started = group->modificationCounter;
        group->noteEvent(event);
        // A group counts every voice it starts.
        if (noteObserver_ != nullptr && !event->isRelease() && group->modificationCounter != started && context_ != nullptr)
            noteObserver_->noteStarted(int64_t(context_->sampleCounter) + context_->blockOffset, event->note,
                                       event->value, j);
    }
}

void Instrument::controllerEvent(ScriptEvent* event) {
    int const cc = event->ref;
    if (cc < 0 || cc >= ControllerSlots)
        return;
    int const channel = std::clamp(event->channel, 0, 15);
    float normalizedValue;
    // Controller 128 holds a signed value clamped to -8192..8191 and normalized to -1..1; the
    // other controllers use 0..127, unless the event carries its own normalized float.
    if (cc == 128) {
        int const v = std::clamp(event->value, -8192, 8191);
        controllers_[cc] = v;
        normalizedValue = v == -8192 ? -1.0f : v == 8191 ? 1.0f : float(v) / 8191.0f;
    } else {
        int const v = std::clamp(event->value, 0, 127);
        controllers_[cc] = v;
        normalizedValue = event->parFloat[0] != 0.0f ? event->parFloat[0] : float(v) / 127.0f;
    }
    normalized_[cc] = normalizedValue;
    normalizedByChannel_[channel][cc] = normalizedValue;
    // Controller 120 frees every voice. Controller 121 zeroes controllers 1, 64, 66, 67, 128 and
    // 129 and sets 11 back to full scale.
    if (cc == 120 && voicePool_ != nullptr) {
        voicePool_->freeAll();
    } else if (cc == 121) {
        for (int reset : {1, 64, 66, 67, 128, 129}) {
            controllers_[reset] = 0;
            normalized_[reset] = 0.0f;
            for (auto& row : normalizedByChannel_)
                row[reset] = 0.0f;
        }
        controllers_[11] = 127;
        normalized_[11] = 1.0f;
        for (auto& row : normalizedByChannel_)
            row[11] = 1.0f;
    }
}

void Instrument::recalcConditionRanges() {
    // Without a context the recount is deferred; initAudio runs it when rangesStale_ is set.
    if (context_ == nullptr) {
        rangesStale_ = true;
        return;
    }
    lowestKeyswitch_ = 127;
    highestKeyswitch_ = 0;
    alternateMax_ = 0;
    randomCount_ = 0;
    for (Module* g : *getList(kGroups)) {
        ModuleList* conditions = g->getList(Group::kConditions);
        for (Module* c : *conditions) {
            auto* condition = static_cast<Condition*>(c);
            condition->setInstrument(this);
            switch (condition->kind()) {
            // Random conditions are numbered 1, 2, … in group and condition order; noteEvent walks
            // randomPosition_ over these numbers.
            case Condition::Kind::Random: condition->randomPosition = ++randomCount_; break;
            case Condition::Kind::Alternate: alternateMax_ = std::max(alternateMax_, int(condition->position)); break;
            case Condition::Kind::Keyswitch:
                lowestKeyswitch_ = std::min(lowestKeyswitch_, int(condition->from));
                highestKeyswitch_ = std::max(highestKeyswitch_, int(condition->to));
                break;
            case Condition::Kind::Controller: break;
            }
        }
    }
    // Start the random walk on a valid position so the very first note can
    // match one of the random conditions.
    if (randomCount_ > 0 && (randomPosition_ < 1 || randomPosition_ > randomCount_))
        randomPosition_ = randomCount_;
    rangesStale_ = false;
}

void Instrument::renderVoices(int offset, int length) {
    // No voices render before initAudio, or while audioPending_ is set.
    if (context_ == nullptr || audioPending_)
        return;
    if (context_->syncCounter != lastSyncCounter_) {
        lastSyncCounter_ = context_->syncCounter;
        events_->updateSync();
    }
    ModuleList* groups = getList(kGroups);
    // A misbehaving event layer that keeps answering 0 must not hang the audio thread.
    int idleAsks = 0;
    while (length > 0) {
        context_->blockOffset = offset;
        // The event layer handles events up to a boundary and returns how many frames follow
        // before the next one; voices then render exactly that piece. A boundary at an offset
        // inside the block is honoured by this split.
        int n = events_->renderScriptEvents(offset, length);
        if (n <= 0) {
            // A reply of zero frames is asked again up to 1023 times, after which the rest of the
            // block is forced through.
            if (++idleAsks < 1024)
                continue;
            n = length;
        }
        n = std::min(n, length);
        idleAsks = 0;
        for (Module* g : *groups)
            static_cast<Group*>(g)->renderVoices(offset, n);
        offset += n;
        length -= n;
    }
    context_->blockOffset = 0;
    activeEvents = events_->activeEvents();
}

void Instrument::renderEffects(int length) {
    if (context_ == nullptr || audioPending_)
        return;
    for (int i = 0; i < smoothingCount_;) {
        Smoothing& entry = smoothing_[i];
        // Each block moves the value a fixed fraction toward its target. Within 0.01 it snaps to
        // the target, leaves the queue and is reported as an internal change.
        entry.current += (entry.target - entry.current) * smoothingCoefficient_;
        bool const done = std::fabs(entry.target - entry.current) < 0.01;
        if (done)
            entry.current = entry.target;
        entry.module->setNumber(entry.index, entry.current);
        if (!done) {
            ++i;
            continue;
        }
        Module* module = entry.module;
        int const index = entry.index;
        // Swap removal: the last entry takes this place and i stays, so that entry is processed in
        // this same pass.
        entry = smoothing_[--smoothingCount_];
        if (internalCallback_ != nullptr)
            internalCallback_->parameterChanged(module, index);
        internalChanges_.fetch_add(1, std::memory_order_acq_rel);
    }
    for (Module* bus : *getList(kFxBusses))
        static_cast<EffectBus*>(bus)->renderAudio(length);
    // Output peaks are measured after the effect buses have rendered, for at most MeteredOutputs
    // outputs.
    if (outputLevelsWanted_ && events_ != nullptr && context_->outputs != nullptr) {
        float peaks[MeteredOutputs] = {};
        int const outputs = std::clamp(context_->outputCount, 0, MeteredOutputs);
        for (int i = 0; i < outputs; ++i)
            if (Bus const* bus = context_->outputs[i]; bus != nullptr)
                peaks[i] = bus->peakLevel(std::min(length, bus->length));
        events_->outputLevels(peaks, outputs);
    }
}

void Instrument::smoothParameter(Module* module, int index, double current, double target) {
    if (module == nullptr)
        return;
    // A running smoothing of the same parameter keeps its current value and only gets the new
    // target.
    for (int i = 0; i < smoothingCount_; ++i)
        if (smoothing_[i].module == module && smoothing_[i].index == index) {
            smoothing_[i].target = target;
            return;
        }
    // With the queue full, the parameter is set straight to the target.
    if (smoothingCount_ == SmoothingSlots) {
        module->setNumber(index, target);
        return;
    }
    smoothing_[smoothingCount_++] = Smoothing{module, index, current, target};
}

Bus* Instrument::getBus(int outputNumber, float& gain) const {
    ModuleList* buses = getList(kFxBusses);
    // Negative numbers select effect buses (for example -1 is the first), and the instrument's
    // output gain is not applied to them. Positive numbers out of range fall back to the
    // instrument's own output.
    if (outputNumber < 0 && -outputNumber <= buses->size())
        return &static_cast<EffectBus*>(buses->at(-outputNumber - 1))->input();
    int const outputs = context_ ? context_->outputCount : 0;
    if (outputNumber < 1 || outputNumber > outputs)
        outputNumber = output;
    gain *= outputGain_;
    if (outputs <= 0 || context_->outputs == nullptr)
        return nullptr;
    outputNumber = std::clamp(outputNumber, 1, outputs);
    return context_->outputs[outputNumber - 1];
}

Zone* Instrument::findZone(int id) const {
    if (id >= 1) {
        // Group zones use id = group × 1000000 + zone + 1, so id 2000005 is zone 4 of group 2.
        int const group = (id - 1) / 1000000;
        int const zone = (id - 1) % 1000000;
        Module* g = getList(kGroups)->at(group);
        return g ? static_cast<Zone*>(g->getList(Group::kZones)->at(zone)) : nullptr;
    }
    int const code = -id;  // m * 1000000 + 999999 - z
    int const mapping = code / 1000000;
    // For example, mapping 1, zone 0 is id -1999999: the code 1999999 gives mapping 1 and zone
    // 999999 − 999999 = 0.
    int const zone = 999999 - code % 1000000;
    Module* m = getList(kMappings)->at(mapping);
    return m ? static_cast<Zone*>(m->getList(Mapping::kZones)->at(zone)) : nullptr;
}

int64_t Instrument::versionNumber(char const* text) {
    if (text == nullptr)
        return 0;
    int64_t parts[3] = {0, 0, 0};
    int part = 0;
    // Dots split up to three numeric parts and other characters are skipped; the value is major ×
    // 65536 + minor × 256 + patch, so "1.2.3" gives 66051. A part stops growing once it reaches
    // 100000.
    for (char const* p = text; *p != 0; ++p) {
        if (*p == '.') {
            if (++part == 3)
                break;
        } else if (*p >= '0' && *p <= '9' && parts[part] < 100000) {
            parts[part] = parts[part] * 10 + (*p - '0');
        }
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

bool Instrument::checkVersion() const {
    // A missing version string counts as compatible; only a version above the engine's is reported
    // and refused.
    if (version.get() == nullptr)
        return true;
    if (versionNumber(version.get()) <= versionNumber(EngineVersion))
        return true;
    debugText(version.get());
    errorText("Instrument version is later than 1.1.8!");
    return false;
}

}  // namespace tarvo
