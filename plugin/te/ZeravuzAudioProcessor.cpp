#include "plugin/te/ZeravuzAudioProcessor.h"

#include "plugin/base/ProgramManager.h"
#include "plugin/base/Prompter.h"
#include "plugin/base/X11ErrorGuard.h"
#include "editor/ZeravuzEditor.h"

#include <cmath>

namespace tesk {

ZeravuzAudioProcessor::ZeravuzAudioProcessor() : PluginProcessorTE(nullptr)
{
    programs = std::make_unique<ProgramManager>(this);
    setProgramManager(programs.get());
    programs->initialize();
    startMessageThreadWork();  // only now is every part of the processor built
}

ZeravuzAudioProcessor::~ZeravuzAudioProcessor()
{
    stopMessageThreadWork();  // before any part goes away
    // Parameters call into the program manager: it goes before they do.
    setProgramManager(nullptr);
    programs.reset();
}

juce::AudioProcessorEditor* ZeravuzAudioProcessor::createEditor()
{
    // The editor's window meets the same X server as the dialogs.
    if (DesktopPrompter::displayAvailable())
        X11ErrorGuard::install();
    return new editor::ZeravuzEditor(*this);
}

juce::var ZeravuzAudioProcessor::getPluginSpecificStateData()
{
    auto* state = new juce::DynamicObject();
    state->setProperty(LAST_ONE_SHOT_KEY, getLastOneShotKeyPressed());
    return juce::var(state);
}

void ZeravuzAudioProcessor::processPluginSpecificStateData(juce::DynamicObject* state)
{
    if (state == nullptr || !state->hasProperty(LAST_ONE_SHOT_KEY))
        return;
    const auto& value = state->getProperty(LAST_ONE_SHOT_KEY);
    // A key is a whole MIDI note; anything else in a document is ignored.
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        return;
    const double key = static_cast<double>(value);
    if (std::isfinite(key) && key >= 0.0 && key <= 127.0)
        setLastOneShotKeyPressed(static_cast<int>(key));
}

}  // namespace tesk
