#pragma once
// One plug-in parameter: a normalised value 0..1 with its plain range, steps,
// persistence flags and the callback that carries every change onward (to the
// engine and into the processor's change set).
//
// Thread contract: setValue and getValue may be called from any thread (host
// automation, the audio thread for learned controllers, the message thread
// for the editor and presets); the value is atomic and the callback must be
// real-time safe. Everything else is set up on the message thread before the
// parameter is registered and only read afterwards.
//
// The JUCE parameter ID is the parameter key, so host automation follows the
// key even when content adds parameters and host indices move.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tesk {

class PluginProcessorBase;

class DSPParameter : public juce::AudioProcessorParameterWithID {
public:
    // Bits of the persistence flags.
    static constexpr int PUBLISHED_TO_HOST = 1;
    static constexpr int STORED_IN_HOST_STATE = 2;
    static constexpr int STORED_IN_PRESETS = 4;
    static constexpr int ALL_PERSISTENCE = PUBLISHED_TO_HOST | STORED_IN_HOST_STATE | STORED_IN_PRESETS;

    static constexpr int UNSET_DSP_INDEX = -4711;
    // JUCE's step count for a continuous parameter.
    static constexpr int CONTINUOUS_STEPS = 2147483647;
    static constexpr int MAX_RESOLUTION = 999;

    using ValueChangedCallback = std::function<void(DSPParameter*)>;

    struct Definition {
        juce::String key;
        juce::String name;
        juce::String label;  // unit text, "dB"
        int dspIndex = UNSET_DSP_INDEX;
        std::vector<juce::String> stepNames;  // empty for continuous parameters
        float minimum = 0.0f;
        float maximum = 1.0f;
        int resolution = 0;  // 1..999 discrete steps, anything else continuous
        float initValue = 0.0f;     // plain value restored by "init"
        float value = 0.0f;         // normalised
        float defaultValue = 0.0f;  // normalised, reported to the host
        int defaultCC = -1;
        int persistenceFlags = ALL_PERSISTENCE;
        bool automatable = true;
        bool inverted = false;  // a learned controller sets 1 - v
    };

    DSPParameter(PluginProcessorBase& processor, Definition definition, ValueChangedCallback onValueChanged);

    float getValue() const override;
    // Takes v clamped to 0..1 (NaN is refused); calls the callback only when
    // the value really changes.
    void setValue(float v) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText(float v, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override;

    // Plain value with two decimals and the label, or the step name of v.
    virtual juce::String getText(float v) const;
    // A step's name as stored in state documents; empty text means the
    // parameter stores no step name. -1 asks for the current step.
    virtual juce::String getPersistentStepName(int step) const;

    juce::String getText() const { return getText(getValue()); }

    // Host index when published, else the processor's registry lookup by key.
    int getParamIndexFromAllSources() const;
    // Plain value -> normalised value (0 for an empty range).
    float calculateDSPValue(float plain) const;
    // Normalised current value -> plain value, as controls show it.
    float currentUIValue() const;
    // Index into the step names for a normalised value, inside the list.
    int stepIndexForValue(float v) const;

    const juce::String& getKey() const { return definition.key; }
    juce::String getUnit() const { return definition.label; }
    int getDSPIndex() const { return definition.dspIndex; }
    const std::vector<juce::String>& getStepNames() const { return definition.stepNames; }
    float getMinValue() const { return definition.minimum; }
    float getMaxValue() const { return definition.maximum; }
    int getResolution() const { return definition.resolution; }
    float getInitValue() const { return definition.initValue; }
    int getDefaultCC() const { return definition.defaultCC; }
    int getPersistenceFlags() const { return definition.persistenceFlags; }
    bool isInverted() const { return definition.inverted; }
    bool hasPersistence(int flag) const { return (definition.persistenceFlags & flag) != 0; }
    // Only before audio starts: an AAX host's restore before initialisation.
    void setDefaultValue(float normalised);

    PluginProcessorBase& getProcessor() const { return processor; }

private:
    PluginProcessorBase& processor;
    Definition definition;
    std::atomic<float> value;
    std::atomic<float> defaultValue;
    const ValueChangedCallback onValueChanged;
};

}  // namespace tesk
