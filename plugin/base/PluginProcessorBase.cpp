/*
 * Implements the shared processor: a registry maps dense indices to DSPParameters, whose value
 * callbacks push values into the engine through setParameterInDspLib and mark their index in a
 * ChangeSet that getChangeSet drains for the editor. MIDI arriving on the audio thread updates the
 * held keys, pitch and modulation, drives learned controllers and leaves program numbers in an
 * atomic that getPendingMidiProgramChange hands to the message thread once. processBlock works the
 * other way, turning on-screen keyboard and wheel requests into MIDI through triggerMidiFromUI.
 * The derived processor fills the registry in retrieveAllDspParameters, which
 * initializeAllParameters calls before it marks the parameters ready.
 */
#include "plugin/base/PluginProcessorBase.h"

#include "plugin/base/ProgramManagerBase.h"
#include "plugin/base/StableJson.h"

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

// Status values are the high nibble of the status byte; handleMidiEvent masks off the channel
// before comparing against them.
constexpr int NOTE_OFF = 0x80;
constexpr int NOTE_ON = 0x90;
constexpr int CONTROLLER = 0xB0;
constexpr int PROGRAM_CHANGE = 0xC0;
constexpr int PITCH_BEND = 0xE0;
// Controller numbers are compared with the first data byte of a controller event; 120 and above
// are MIDI channel-mode messages, so learning stops at 119.
constexpr int MODULATION_WHEEL = 1;
constexpr int ALL_SOUND_OFF = 120;
constexpr int ALL_NOTES_OFF = 123;
constexpr int LAST_LEARNABLE_CONTROLLER = 119;
constexpr int RELEASE_VELOCITY = 64;

}  // namespace

PluginProcessorBase::PluginProcessorBase(const BusesProperties& buses) : juce::AudioProcessor(buses) {}

PluginProcessorBase::~PluginProcessorBase()
{
    // Stops the ticker as a backstop in case the derived destructor has not, so no tick reaches a
    // processor whose members are being torn down.
    stopMessageThreadWork();
}

juce::AudioProcessor::BusesProperties PluginProcessorBase::stereoOutput()
{
    return BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

const juce::String PluginProcessorBase::getName() const { return PRODUCT_NAME; }
double PluginProcessorBase::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessorBase::acceptsMidi() const { return true; }
bool PluginProcessorBase::producesMidi() const { return false; }
bool PluginProcessorBase::hasEditor() const { return true; }
int PluginProcessorBase::getNumPrograms() { return 1; }
int PluginProcessorBase::getCurrentProgram() { return 0; }
void PluginProcessorBase::setCurrentProgram(int) {}
// One program: the one loaded now. Hosts list it by this name (the LV2
// bundle's preset label), so it is never empty.
const juce::String PluginProcessorBase::getProgramName(int)
{
    if (programManager != nullptr)
        if (const auto* program = programManager->getCurrentProgram(); program != nullptr && program->name.isNotEmpty())
            return program->name;
    return "Default";
}
void PluginProcessorBase::changeProgramName(int, const juce::String&) {}
void PluginProcessorBase::prepareToPlay(double, int) {}
void PluginProcessorBase::releaseResources() {}
int PluginProcessorBase::getArpeggiatorActiveStep() { return -1; }
void PluginProcessorBase::triggerMidiFromUI(int, int, int) {}

// ---- registry ----

int PluginProcessorBase::addDSPParameter(std::unique_ptr<DSPParameter> parameter)
{
    DSPParameter* added = parameter.get();
    int index = 0;
    // Published parameters go to the framework, which owns them from here and gives the host
    // index; the raw pointer in added stays usable after release.
    if (added->hasPersistence(DSPParameter::PUBLISHED_TO_HOST)) {
        addParameter(parameter.release());
        index = added->getParameterIndex();
    } else {
        // Unpublished parameters are owned here and take the registry's current size as their
        // index.
        index = static_cast<int>(registry.size());
        unpublishedParameters.push_back(std::move(parameter));
    }
    // Example: the registry holds 0, 1 and 2 and a published parameter arrives with host index 1;
    // it takes 1, and the parameter that held 1 moves to 3, so indices stay dense.
    if (auto occupied = registry.find(index); occupied != registry.end()) {
        DSPParameter* displaced = occupied->second;
        occupied->second = added;
        registry[static_cast<int>(registry.size())] = displaced;
    } else {
        registry[index] = added;
    }
    // Grown on every addition so any registered index can be marked.
    changeSet.resize(static_cast<int>(registry.size()));
    return index;
}

DSPParameter* PluginProcessorBase::getDSPParameter(int index) const
{
    const auto found = registry.find(index);
    return found != registry.end() ? found->second : nullptr;
}

int PluginProcessorBase::getParameterIndex(const juce::String& key) const
{
    for (const auto& [index, parameter] : registry)
        if (parameter->getKey() == key)
            return index;
    return -1;
}

// ---- value flow ----

std::set<int> PluginProcessorBase::getChangeSet()
{
    // Meters are refreshed first so their latest readings are among the indices taken.
    updateMeterParamsAndAddToChangeSet();
    return changeSet.take();
}

void PluginProcessorBase::updateDSPValue(DSPParameter* parameter)
{
    setParameterInDspLib(parameter->getDSPIndex(), parameter->getValue());
}

void PluginProcessorBase::updateDSPValueAndAddToChangeSet(DSPParameter* parameter)
{
    updateDSPValue(parameter);
    // The index is marked only after the engine has the value, so a poll that sees the index finds
    // the engine already updated.
    changeSet.mark(parameter->getParamIndexFromAllSources());
}

DSPParameter* PluginProcessorBase::addMeterParam(const juce::String& name, bool inverted)
{
    DSPParameter::Definition meter;
    // Example: "Left" becomes "Meter Left" with key "meter_left"; a name already starting with
    // "meter" in any case is kept as given.
    meter.name = name.toLowerCase().startsWith("meter") ? name : "Meter " + name;
    meter.key = meter.name.toLowerCase().replaceCharacter(' ', '_').replaceCharacter(':', '_');
    meter.label = "dB";
    meter.minimum = -70.0f;
    meter.maximum = 6.0f;
    meter.resolution = 770;
    meter.initValue = -70.0f;
    meter.value = 0.0f;
    meter.defaultValue = 0.0f;
    meter.automatable = false;
    meter.inverted = inverted;
    // With every persistence flag cleared, the meter takes addDSPParameter's unpublished path.
    meter.persistenceFlags = 0;
    // The value callback does nothing, so a meter's changes reach neither the engine nor the
    // change set through it.
    auto parameter = std::make_unique<DSPParameter>(*this, std::move(meter), [](DSPParameter*) {});
    DSPParameter* added = parameter.get();
    addDSPParameter(std::move(parameter));
    meters = true;
    return added;
}

void PluginProcessorBase::initializeAllParameters()
{
    // The derived class fills the registry first; every value is then pushed to the engine before
    // meters are added, so meters are not sent to it in this loop.
    retrieveAllDspParameters();
    for (const auto& [index, parameter] : registry)
        setParameterInDspLib(parameter->getDSPIndex(), parameter->getValue());
    addMeterParams();
    changeSet.resize(static_cast<int>(registry.size()));
    parametersInitialised = true;
}

void PluginProcessorBase::reinitializeAllParameters()
{
    // Each parameter's init value is passed through calculateDSPValue and set through setValue.
    for (const auto& [index, parameter] : registry)
        parameter->setValue(parameter->calculateDSPValue(parameter->getInitValue()));
}

// ---- MIDI ----

PluginProcessorBase::MidiBytes PluginProcessorBase::completeMidiEvent(const juce::uint8* data, int size) noexcept
{
    MidiBytes bytes{0, 0, 0};
    // A shorter event leaves the remaining bytes zero; a size of 0 or less copies nothing, and
    // bytes past the third are ignored.
    if (data != nullptr)
        std::copy_n(data, std::clamp(size, 0, 3), bytes.begin());
    return bytes;
}

bool PluginProcessorBase::handleMidiMessage(const juce::uint8* data, int size)
{
    // Empty events are dropped here, so handleMidiEvent never sees an all-zero event made from
    // nothing.
    if (data == nullptr || size <= 0)
        return false;
    const auto bytes = completeMidiEvent(data, size);
    return handleMidiEvent(bytes.data());
}

bool PluginProcessorBase::handleMidiEvent(const juce::uint8* bytes)
{
    // Dropping the low nibble (the channel) makes events on every channel act alike.
    const int status = bytes[0] & 0xF0;
    const int data1 = bytes[1];
    const int data2 = bytes[2];
    // A status byte must have its top bit set and data bytes must not: a
    // malformed event is passed on untouched rather than misread.
    if ((bytes[0] & 0x80) == 0 || data1 > 127 || data2 > 127)
        return false;

    switch (status) {
    case NOTE_OFF:
        keyboardState.remove(data1);
        return false;
    case NOTE_ON:
        // A note-on with velocity 0 counts as a note-off, as MIDI allows.
        if (data2 == 0)
            keyboardState.remove(data1);
        else
            keyboardState.add(data1);
        return false;
    case CONTROLLER: {
        if (data1 == MODULATION_WHEEL) {
            keyboardState.currentModulation.store(static_cast<float>(data2) / 127.0f);
            return false;
        }
        // All Sound Off and All Notes Off both release every held key.
        if (data1 == ALL_SOUND_OFF || data1 == ALL_NOTES_OFF) {
            keyboardState.removeAll();
            return false;
        }
        if (data1 > LAST_LEARNABLE_CONTROLLER)
            return false;
        // The learn table maps the controller to a registry index; when that index has no
        // parameter, the event passes on to the engine.
        DSPParameter* parameter = getDSPParameter(midiLearn.getAssignedParam(data1, true));
        if (parameter == nullptr)
            return false;
        // Example: 127 gives 1.0, or 0.0 when the parameter is inverted; 64 gives about 0.504.
        const float value = static_cast<float>(data2) / 127.0f;
        parameter->setValueNotifyingHost(parameter->isInverted() ? 1.0f - value : value);
        // Consumed: the learned parameter already holds the value, so the engine must not also act
        // on the controller.
        return true;
    }
    case PROGRAM_CHANGE:
        // Picked up on the message thread: by the editor's timer while an
        // editor is open, else by deliverPendingWork.
        pendingProgramChange.store(data1, std::memory_order_release);
        return false;
    case PITCH_BEND:
        // Only the high data byte is read: 64 is centre (0.0), 0 gives -1.0 and 127 gives 63/64.
        keyboardState.currentPitch.store(static_cast<float>(data2 - 64) / 64.0f);
        return false;
    default:
        return false;
    }
}

int PluginProcessorBase::getPendingMidiProgramChange()
{
    const int pending = pendingProgramChange.load(std::memory_order_acquire);
    // A number equal to the one last handled reads as nothing new, so later calls give -1 until a
    // different number arrives.
    if (pending == handledProgramChange.load(std::memory_order_acquire))
        return -1;
    handledProgramChange.store(pending, std::memory_order_release);
    return pending;
}

void PluginProcessorBase::handlePendingProgramChange()
{
    const int pending = getPendingMidiProgramChange();
    // Nothing to do without a new number or without a program manager.
    if (pending < 0 || programManager == nullptr)
        return;
    try {
        programManager->triggerProgramChange(pending);
    } catch (const ProgramError& error) {
        // A listed preset that vanished or broke: nobody asked on screen, so
        // the failure goes to the log and the current values stay.
        juce::Logger::writeToLog(error.message());
    }
}

void PluginProcessorBase::deliverPendingWork()
{
    // While an editor is open its timer takes program changes, so only the no-editor case is
    // handled here.
    JUCE_ASSERT_MESSAGE_THREAD
    if (getActiveEditor() == nullptr)
        handlePendingProgramChange();
    midiLearn.deliverPendingNotifications();
    if (programManager != nullptr)
        programManager->deliverPendingNotifications();
}

void PluginProcessorBase::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    sendUIRequestsAsMidi();
}

void PluginProcessorBase::sendUIRequestsAsMidi()
{
    auto& keys = keyboardState;
    // The note request packs the note in the low byte and the velocity above it, 0 meaning no
    // note; for example 0x6440 is note 64 at velocity 100.
    const int note = keys.uiNoteRequest.load();
    const int lastNote = keys.lastSentNote.load();
    if (note != lastNote) {
        // The previous note is released before the new one starts, so changing keys sends a
        // note-off and then a note-on.
        if (lastNote != 0)
            triggerMidiFromUI(NOTE_OFF, lastNote & 0xFF, RELEASE_VELOCITY);
        if (note != 0)
            triggerMidiFromUI(NOTE_ON, note & 0xFF, (note >> 8) & 0x7F);
        // Recording what was sent keeps an unchanged request from being resent every block.
        keys.lastSentNote.store(note);
    }

    const float pitch = keys.uiPitchRequest.load();
    // NaN is skipped because it never equals the last value and would otherwise be resent every
    // block.
    if (pitch != keys.lastSentPitch.load() && !std::isnan(pitch)) {
        keys.lastSentPitch.store(pitch);
        keys.currentPitch.store(pitch);
        // Example: pitch 0.0 gives 8192, sent as 0 and 64; pitch 1.0 gives 16384, clamped to 16383
        // and sent as 127 and 127.
        const int bend = std::clamp(static_cast<int>(std::floor((pitch + 1.0f) * 8192.0f)), 0, 16383);
        triggerMidiFromUI(PITCH_BEND, bend & 0x7F, bend >> 7);
    }

    const float modulation = keys.uiModulationRequest.load();
    if (modulation != keys.lastSentModulation.load() && !std::isnan(modulation)) {
        keys.lastSentModulation.store(modulation);
        keys.currentModulation.store(modulation);
        // Example: modulation 0.5 gives floor(63.5) = 63.
        const int amount = std::clamp(static_cast<int>(std::floor(modulation * 127.0f)), 0, 127);
        triggerMidiFromUI(CONTROLLER, MODULATION_WHEEL, amount);
    }
}

}  // namespace tesk
