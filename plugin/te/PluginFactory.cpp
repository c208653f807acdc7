// The framework's entry point: every plug-in format creates the processor here.

#include "plugin/te/ZeravuzAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new tesk::ZeravuzAudioProcessor();
    processor->setLV2TimeInput(tesk::takePendingLV2TimeInput());
    processor->initializeAllParameters();
    return processor;
}
