#pragma once
// A plug-in parameter over one of the engine's host parameters: the value the
// host reads is the engine's own, so changes a script makes itself show up in
// the host without a copy going stale. Thread contract as DSPParameter's.

#include "plugin/base/DSPParameter.h"

namespace tarvo {
class TEParameter;
}

namespace tesk {

class DSPParameterTE : public DSPParameter {
public:
    // `engineParameter` belongs to the engine and outlives this parameter.
    DSPParameterTE(PluginProcessorBase& processor, Definition definition, ValueChangedCallback onValueChanged,
                   tarvo::TEParameter* engineParameter);

    float getValue() const override;
    juce::String getText(float v) const override;
    juce::String getPersistentStepName(int step) const override;
    // Stepped parameters (menus, switches) are discrete, so hosts show their
    // steps rather than a continuous range.
    bool isDiscrete() const override;
    using DSPParameter::getText;

    tarvo::TEParameter* getEngineParameter() const { return engineParameter; }

private:
    tarvo::TEParameter* const engineParameter;
};

}  // namespace tesk
