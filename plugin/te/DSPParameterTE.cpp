#include "plugin/te/DSPParameterTE.h"

#include "engine/facade/TEParameter.h"

namespace tesk {

DSPParameterTE::DSPParameterTE(PluginProcessorBase& processor, Definition definition,
                               ValueChangedCallback onValueChanged, tarvo::TEParameter* engine)
    : DSPParameter(processor, std::move(definition), std::move(onValueChanged)), engineParameter(engine)
{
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
    return getResolution() >= 1 && getResolution() <= MAX_RESOLUTION;
}

}  // namespace tesk
