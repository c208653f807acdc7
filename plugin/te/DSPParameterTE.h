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
    // Host automation and restores: remembered as what the host knows.
    void setValue(float v) override;
    juce::String getText(float v) const override;
    juce::String getPersistentStepName(int step) const override;
    // Stepped parameters (menus, switches) are discrete, so hosts show their
    // steps rather than a continuous range.
    bool isDiscrete() const override;
    // From the engine: a script may change a control's range while running.
    int getNumSteps() const override;
    using DSPParameter::getText;

    tarvo::TEParameter* getEngineParameter() const { return engineParameter; }

    // Message thread. When the engine's value moved away from the last value
    // the host set or was told (a script changed its own control), tells the
    // host's listeners the new value and returns true.
    bool reportEngineChange();

private:
    tarvo::TEParameter* const engineParameter;
    std::atomic<float> hostKnown;
};

}  // namespace tesk
