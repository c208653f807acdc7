/*
 * Forwards value, text, steps and step names to the engine parameter when there is one, falling
 * back to DSPParameter otherwise. hostKnown holds the last value the host set or was sent, and
 * reportEngineChange compares the engine's value with it.
 */
#include "plugin/te/DSPParameterTE.h"

#include "engine/facade/TEParameter.h"

#include <cmath>

namespace tesk {

// engineParameter is declared before hostKnown, so it is set before the qualified getValue() call
// reads the engine's current value as the starting baseline.
DSPParameterTE::DSPParameterTE(PluginProcessorBase& processor, Definition definition,
                               ValueChangedCallback onValueChanged, tarvo::TEParameter* engine)
    : DSPParameter(processor, std::move(definition), std::move(onValueChanged)),
      engineParameter(engine),
      hostKnown(DSPParameterTE::getValue())
{
}

void DSPParameterTE::setValue(float v)
{
    // NaN is not stored; other values are clamped, so 1.2 is stored as 1.0.
    if (!std::isnan(v))
        hostKnown.store(juce::jlimit(0.0f, 1.0f, v), std::memory_order_relaxed);
    DSPParameter::setValue(v);
}

bool DSPParameterTE::reportEngineChange()
{
    const float now = getValue();
    // The comparison is exact, so any change, however small, is reported once.
    if (now == hostKnown.load(std::memory_order_relaxed))
        return false;
    hostKnown.store(now, std::memory_order_relaxed);
    // Listeners only: setValue would send the value back into the engine.
    sendValueChangedMessageToListeners(now);
    return true;
}

float DSPParameterTE::getValue() const
{
    return engineParameter != nullptr ? engineParameter->getValue() : DSPParameter::getValue();
}

juce::String DSPParameterTE::getText(float v) const
{
    if (engineParameter == nullptr)
        return DSPParameter::getText(v);
    return juce::String::fromUTF8(engineParameter->getText(v).c_str());
}

juce::String DSPParameterTE::getPersistentStepName(int step) const
{
    if (engineParameter == nullptr)
        return {};
    return juce::String::fromUTF8(engineParameter->getPersistentStepName(step).c_str());
}

bool DSPParameterTE::isDiscrete() const
{
    return getNumSteps() != CONTINUOUS_STEPS;
}

int DSPParameterTE::getNumSteps() const
{
    if (engineParameter == nullptr)
        return DSPParameter::getNumSteps();
    const int resolution = engineParameter->getResolution();
    // A resolution of 0, a negative one or one above MAX_RESOLUTION makes the parameter
    // continuous.
    return resolution >= 1 && resolution <= MAX_RESOLUTION ? resolution : CONTINUOUS_STEPS;
}

}  // namespace tesk
