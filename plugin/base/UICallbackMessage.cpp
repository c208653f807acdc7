/*
 * Carries one std::function to the message thread inside a JUCE message that runs it at most once.
 */
#include "plugin/base/UICallbackMessage.h"

#include <utility>

namespace tesk {

UICallbackMessage::UICallbackMessage(std::function<void()> functionToCall) : function(std::move(functionToCall)) {}

void UICallbackMessage::messageCallback()
{
    // std::exchange empties the member before the call, so a second delivery does nothing.
    if (auto call = std::exchange(function, nullptr))
        call();
}

bool UICallbackMessage::callOnMessageThread(std::function<void()> function)
{
    return (new UICallbackMessage(std::move(function)))->post();
}

}  // namespace tesk
