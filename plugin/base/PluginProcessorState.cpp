// The state document: one JSON object that is both the host's saved state and
// the preset file. Restoring never fails: what it cannot use it skips.

#include "plugin/base/PluginProcessorBase.h"

#include "plugin/base/ProgramManagerBase.h"
#include "plugin/base/StableJson.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tesk {
namespace {

// Top-level member names of the state document; the parameter list sits under dsp_settings as one
// object per stored parameter.
const juce::Identifier GENERAL_PROGRAM_INFORMATION("general_program_information");
const juce::Identifier DSP_SETTINGS("dsp_settings");
const juce::Identifier PRODUCT_SPECIFIC_STATE("product_specific_state");

// Only the three numeric var kinds count; a string holding digits is not a number here.
bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// A whole number in first..last, or nothing: controller numbers from a state
// document must not reach the learn table unless they are real controllers.
std::optional<int> integerInRange(const juce::var& value, int first, int last)
{
    if (!isNumber(value))
        return std::nullopt;
    // Example: 3.0 gives 3, while 3.5, infinity or any value outside first..last gives nothing.
    const double number = static_cast<double>(value);
    if (!std::isfinite(number) || number != std::floor(number) || number < first || number > last)
        return std::nullopt;
    return static_cast<int>(number);
}

juce::String textMember(const juce::DynamicObject& object, const juce::Identifier& name)
{
    // A member that is missing or not a string reads as empty text.
    const auto& value = object.getProperty(name);
    return value.isString() ? value.toString() : juce::String();
}

}  // namespace

void PluginProcessorBase::getStateInformation(juce::MemoryBlock& destination)
{
    // Host state includes program identity and learned controllers and selects parameters by the
    // host-state persistence flag.
    const auto text = StableJson::write(collectStateInformation(true, false));
    destination.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PluginProcessorBase::setStateInformation(const void* data, int sizeInBytes)
{
    // Null, empty or oversized data is ignored and the current state stays, as it does for text
    // that fails to decode or parse.
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > StableJson::MAX_BYTES)
        return;
    juce::String error;
    const auto text = StableJson::textFromBytes(data, static_cast<size_t>(sizeInBytes), error);
    if (error.isNotEmpty())
        return;
    const auto state = StableJson::parse(text, error);
    // Only a JSON object is accepted at the top level; an array or a scalar is skipped.
    if (const auto* object = state.getDynamicObject(); object != nullptr && !state.isArray())
        processStateInformation(object, true);
}

juce::var PluginProcessorBase::collectStateInformation(bool includeProgramInfo, bool forPreset)
{
    const Program* current = programManager != nullptr ? programManager->getCurrentProgram() : nullptr;
    return collectStateInformation(current, includeProgramInfo, forPreset);
}

juce::var PluginProcessorBase::collectStateInformation(const Program* program, bool includeProgramInfo,
                                                       bool forPreset)
{
    auto* general = new juce::DynamicObject();
    // The category is written only when the program manager asks for it; otherwise, and when there
    // is no program, it is empty text.
    const bool storeCategory = programManager != nullptr && programManager->requiresToStoreCategoryInPreset();
    general->setProperty("category", program != nullptr && storeCategory ? program->category : juce::String());
    general->setProperty("author", program != nullptr ? program->author : juce::String());
    // Without program info, bank, name and the edited flag are left out, as are learned
    // controllers and the product-specific state below.
    if (includeProgramInfo) {
        general->setProperty("bank", program != nullptr ? program->bank : juce::String());
        general->setProperty("name", program != nullptr ? program->name : juce::String());
        general->setProperty("is_edited", programManager != nullptr && programManager->isProgramEdited());
    }

    // Presets and host state select parameters by separate flags, so a parameter can be kept in
    // one and left out of the other.
    const int storedFlag = forPreset ? DSPParameter::STORED_IN_PRESETS : DSPParameter::STORED_IN_HOST_STATE;
    const auto learned = midiLearn.getAllAssignments();
    juce::Array<juce::var> settings;
    for (const auto& [index, parameter] : registry) {
        if (!parameter->hasPersistence(storedFlag))
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("index", index);
        entry->setProperty("key", parameter->getKey());
        // One read of the value: the step name must name that value, not one
        // an automating thread set since (a restore prefers the name).
        const float value = parameter->getValue();
        entry->setProperty("value", static_cast<double>(value));
        const int steps = parameter->getNumSteps();
        // Example: with 5 steps and value 0.5, floor(0.5 * 4 + 0.5) = 2; a parameter with fewer
        // than 2 or more than MAX_RESOLUTION steps passes -1.
        const int current = steps >= 2 && steps <= DSPParameter::MAX_RESOLUTION
                                ? static_cast<int>(std::floor(value * static_cast<float>(steps - 1) + 0.5f))
                                : -1;
        // The step member is written only when getPersistentStepName gives a non-empty name.
        if (const auto step = parameter->getPersistentStepName(current); step.isNotEmpty())
            entry->setProperty("step", step);
        if (includeProgramInfo)
            if (const auto cc = learned.find(index); cc != learned.end())
                entry->setProperty("cc", cc->second);
        settings.add(juce::var(entry));
    }

    auto* document = new juce::DynamicObject();
    document->setProperty(GENERAL_PROGRAM_INFORMATION, juce::var(general));
    document->setProperty(DSP_SETTINGS, settings);
    if (includeProgramInfo)
        if (auto specific = getPluginSpecificStateData(); specific.getDynamicObject() != nullptr && !specific.isArray())
            document->setProperty(PRODUCT_SPECIFIC_STATE, specific);
    return juce::var(document);
}

void PluginProcessorBase::restoreParameterEntry(const juce::DynamicObject& entry, bool isHostState)
{
    const auto& key = entry.getProperty("key");
    if (!key.isString())
        return;
    // Entries are matched by key, not by stored index, so after the registry's order changes each
    // value still reaches the right parameter.
    const int index = getParameterIndex(key.toString());
    DSPParameter* parameter = getDSPParameter(index);
    // A parameter with neither stored flag is not restored, whatever the document holds.
    if (parameter == nullptr
        || !parameter->hasPersistence(DSPParameter::STORED_IN_HOST_STATE | DSPParameter::STORED_IN_PRESETS))
        return;

    const auto& storedValue = entry.getProperty("value");
    if (!isNumber(storedValue))
        return;
    // Clamped as a double: a number beyond the float range must not be
    // converted first.
    const auto number = static_cast<double>(storedValue);
    if (std::isnan(number))
        return;
    // Example: 1e40 clamps to 1.0 before the float conversion, and -0.3 gives 0.0.
    auto value = static_cast<float>(std::clamp(number, 0.0, 1.0));

    // Keep the choice by name when the step list changed order or length. A
    // continuous parameter (or one with fewer than two steps) has no list to
    // search: the numeric value stands.
    const auto& step = entry.getProperty("step");
    const int steps = parameter->getNumSteps();
    if (step.isString() && steps >= 2 && steps <= DSPParameter::MAX_RESOLUTION) {
        const auto stepName = step.toString();
        // Example: with 5 steps a stored 0.5 points at step 2; if step 2 now has another name and
        // the stored name belongs to step 3, the value becomes 3 / 4 = 0.75. A name not found
        // leaves the numeric value.
        const int current = static_cast<int>(std::floor(value * static_cast<float>(steps - 1) + 0.5f));
        if (parameter->getPersistentStepName(current) != stepName)
            for (int i = 0; i < steps; ++i)
                if (parameter->getPersistentStepName(i) == stepName) {
                    value = static_cast<float>(i) / static_cast<float>(steps - 1);
                    break;
                }
    }

    // Once parameters are initialised, or outside AAX, automatable parameters tell the host of the
    // new value; before initialisation under AAX the value also becomes the default and the host
    // is not told.
    if (parametersInitialised || wrapperType != wrapperType_AAX) {
        if (parameter->isAutomatable())
            parameter->setValueNotifyingHost(value);
        else
            parameter->setValue(value);
    } else {
        parameter->setValue(value);
        parameter->setDefaultValue(value);
    }

    // Learned controllers come back only from host state, and only as whole numbers naming a
    // controller the learn table holds.
    if (isHostState && entry.hasProperty("cc"))
        if (const auto cc = integerInRange(entry.getProperty("cc"), 0, MidiLearnManager::NUM_CONTROLLERS - 1))
            midiLearn.assign(index, *cc);
}

void PluginProcessorBase::processStateInformation(const juce::DynamicObject* state, bool isHostState)
{
    if (state == nullptr)
        return;
    // Host state sets up the learn table for the registry's size before the entries assign
    // controllers to it.
    if (isHostState)
        midiLearn.init(getNumDSPParameters());

    if (const auto* settings = state->getProperty(DSP_SETTINGS).getArray())
        for (const auto& element : *settings)
            if (const auto* entry = element.getDynamicObject(); entry != nullptr && !element.isArray())
                restoreParameterEntry(*entry, isHostState);

    // Host state restores the program's identity and edited flag, while a preset only clears the
    // edited flag; handleProgramRestored runs in both cases.
    if (programManager != nullptr) {
        const auto& general = state->getProperty(GENERAL_PROGRAM_INFORMATION);
        const auto* info = general.isArray() ? nullptr : general.getDynamicObject();
        if (isHostState && info != nullptr) {
            programManager->setCurrentProgram(textMember(*info, "bank"), textMember(*info, "category"),
                                              textMember(*info, "name"));
            const auto& edited = info->getProperty("is_edited");
            // Anything but a JSON true counts as not edited.
            programManager->setProgramEdited(edited.isBool() && static_cast<bool>(edited));
        } else if (!isHostState) {
            programManager->setProgramEdited(false);
        }
        programManager->handleProgramRestored();
    }

    // Product-specific state is read from host state only, even when a preset document carries it.
    if (isHostState) {
        const auto& specific = state->getProperty(PRODUCT_SPECIFIC_STATE);
        if (auto* object = specific.getDynamicObject(); object != nullptr && !specific.isArray())
            processPluginSpecificStateData(object);
    }
}

juce::var PluginProcessorBase::getPluginSpecificStateData()
{
    return {};
}

void PluginProcessorBase::processPluginSpecificStateData(juce::DynamicObject*) {}

}  // namespace tesk
