/*
 * A host parameter that stores a normalised 0..1 value as an atomic float. Its definition's range,
 * label and step names turn that value into text and back. setValue drops NaN, clamps, skips
 * unchanged values and calls the owner's callback only on a real change.
 */
#include "plugin/base/DSPParameter.h"

#include "plugin/base/PluginProcessorBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tesk {
namespace {

constexpr int DEFAULT_TEXT_LENGTH = 1000;

float clampNormalised(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

juce::String cut(const juce::String& text, int maximumLength)
{
    // A non-positive maximum means the 1000-character default.
    return text.substring(0, maximumLength > 0 ? maximumLength : DEFAULT_TEXT_LENGTH);
}

}  // namespace

DSPParameter::DSPParameter(PluginProcessorBase& owner, Definition definitionToUse, ValueChangedCallback callback)
    : juce::AudioProcessorParameterWithID(juce::ParameterID(definitionToUse.key, 1), definitionToUse.name,
                                          juce::AudioProcessorParameterWithIDAttributes().withLabel(definitionToUse.label)),
      processor(owner),
      definition(std::move(definitionToUse)),
      value(std::isnan(definition.value) ? 0.0f : clampNormalised(definition.value)),
      defaultValue(std::isnan(definition.defaultValue) ? 0.0f : clampNormalised(definition.defaultValue)),
      onValueChanged(std::move(callback))
{
}

float DSPParameter::getValue() const
{
    return value.load(std::memory_order_relaxed);
}

void DSPParameter::setValue(float v)
{
    if (std::isnan(v))
        return;
    v = clampNormalised(v);
    // Returning early here keeps the callback to real changes only.
    if (v == getValue())
        return;
    value.store(v, std::memory_order_relaxed);
    if (onValueChanged)
        onValueChanged(this);
}

float DSPParameter::getDefaultValue() const
{
    return defaultValue.load(std::memory_order_relaxed);
}

void DSPParameter::setDefaultValue(float normalised)
{
    if (!std::isnan(normalised))
        defaultValue.store(clampNormalised(normalised), std::memory_order_relaxed);
}

int DSPParameter::getNumSteps() const
{
    const int resolution = definition.resolution;
    // A resolution outside 1..MAX_RESOLUTION means a continuous parameter.
    return resolution >= 1 && resolution <= MAX_RESOLUTION ? resolution : CONTINUOUS_STEPS;
}

int DSPParameter::stepIndexForValue(float v) const
{
    const int count = static_cast<int>(definition.stepNames.size());
    if (count == 0)
        return -1;
    if (std::isnan(v))
        v = 0.0f;
    // Rounds to the nearest of the resolution's positions: resolution 5 and v 0.6 give floor(2.4 +
    // 0.5) = 2. The clamp keeps the index inside the name list even when the resolution disagrees
    // with its size, or when a resolution of 0 makes the position negative.
    const double position = std::floor((definition.resolution - 1.0) * clampNormalised(v) + 0.5);
    return static_cast<int>(std::clamp(position, 0.0, count - 1.0));
}

juce::String DSPParameter::getText(float v) const
{
    if (!definition.stepNames.empty())
        return definition.stepNames[static_cast<size_t>(stepIndexForValue(v))];
    // Shows the plain value with two decimals: range -60..0 at 0.5 gives "-30.00", followed by the
    // label if there is one.
    auto text = juce::String(definition.minimum + (definition.maximum - definition.minimum) * v, 2);
    if (definition.label.isNotEmpty())
        text << " " << definition.label;
    return text;
}

juce::String DSPParameter::getText(float v, int maximumLength) const
{
    return cut(getText(v), maximumLength);
}

float DSPParameter::getValueForText(const juce::String& text) const
{
    const auto& names = definition.stepNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return names.size() > 1 ? static_cast<float>(i) / static_cast<float>(names.size() - 1) : 0.0f;

    // A leading decimal number, optionally followed by the unit ("-6 dB").
    // Text that does not start with a number leaves the value as it is.
    const auto utf8 = text.trim().toStdString();
    double number = 0.0;
    const auto parsed = std::from_chars(utf8.data(), utf8.data() + utf8.size(), number);
    if (parsed.ec != std::errc() || !std::isfinite(number))
        return getValue();
    // A number up to 1.0 is returned as it stands, floored only at the lowest float so the cast
    // cannot overflow.
    if (number <= 1.0)
        return static_cast<float>(std::max(number, static_cast<double>(std::numeric_limits<float>::lowest())));
    // An empty or inverted range gives 0.
    if (!(definition.minimum < definition.maximum))
        return 0.0f;
    // In double: a huge number must not overflow the conversion to float.
    const double normalised = (number - definition.minimum) / (static_cast<double>(definition.maximum) - definition.minimum);
    // With range 0..100, "50" gives 0.5.
    return static_cast<float>(std::min(normalised, static_cast<double>(std::numeric_limits<float>::max())));
}

bool DSPParameter::isAutomatable() const
{
    return definition.automatable;
}

juce::String DSPParameter::getPersistentStepName(int) const
{
    return {};
}

int DSPParameter::getParamIndexFromAllSources() const
{
    const int hostIndex = getParameterIndex();
    // When the host has given no index (negative), the owner's lookup by key is used.
    return hostIndex >= 0 ? hostIndex : processor.getParameterIndex(definition.key);
}

float DSPParameter::calculateDSPValue(float plain) const
{
    // Guards against dividing by a zero or negative span.
    if (!(definition.minimum < definition.maximum))
        return 0.0f;
    // The inverse of currentUIValue: 50 in range 0..200 gives 0.25.
    return (plain - definition.minimum) / (definition.maximum - definition.minimum);
}

float DSPParameter::currentUIValue() const
{
    // Range 20..20000 at value 0 gives 20.
    return definition.minimum + (definition.maximum - definition.minimum) * getValue();
}

}  // namespace tesk
