// The framework's entry point: every plug-in format creates the processor here.

#include "plugin/te/ZeravuzAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new tesk::ZeravuzAudioProcessor();
    processor->initializeAllParameters();
    return processor;
}
