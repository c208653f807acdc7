#pragma once
// Runs a function once on the message thread.
//
// Thread contract: callOnMessageThread may be called from any thread except
// the audio thread: posting allocates the message and JUCE's Linux queue takes
// a lock. Audio-thread code leaves atomic marks that the message thread polls
// instead (see MidiLearnManager and PluginProcessorBase).

#include <juce_events/juce_events.h>

#include <functional>

namespace tesk {

class UICallbackMessage : public juce::MessageManager::MessageBase {
public:
    explicit UICallbackMessage(std::function<void()> function);
    void messageCallback() override;

    // Posts the function; false when there is no message loop to post to.
    static bool callOnMessageThread(std::function<void()> function);

private:
    std::function<void()> function;
};

}  // namespace tesk
