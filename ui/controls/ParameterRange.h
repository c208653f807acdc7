#pragma once
// The plain range a control takes from its parameter: stepped in intervals
// of (maximum - minimum) / (r - 1) for a resolution r of 2 ... 199999 (and a
// name without "reserved"), otherwise continuous. A parameter with one step
// or an empty range has no usable interval.

#include "plugin/base/DSPParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk::ui {

struct ParameterRange {
    static constexpr int MAX_STEPPED_RESOLUTION = 199999;

    double minimum = 0.0, maximum = 1.0, interval = 0.0;
    int steps = 0;  // 0 when continuous

    bool isEmpty() const { return !(maximum > minimum); }

    static ParameterRange of(const DSPParameter* parameter)
    {
        ParameterRange range;
        if (parameter == nullptr)
            return range;
        range.minimum = parameter->getMinValue();
        range.maximum = parameter->getMaxValue();
        const int r = parameter->getResolution();
        if (r >= 2 && r <= MAX_STEPPED_RESOLUTION && !parameter->getName(256).toLowerCase().contains("reserved")
            && !range.isEmpty()) {
            range.steps = r;
            range.interval = (range.maximum - range.minimum) / (r - 1);
        }
        return range;
    }

    // A JUCE slider needs minimum < maximum: an empty range becomes one unit wide.
    void applyTo(juce::Slider& slider) const
    {
        slider.setRange(minimum, isEmpty() ? minimum + 1.0 : maximum, interval);
    }
};

}  // namespace tesk::ui
