#pragma once
// Shared pieces of the UI toolkit tests: an editor whose descriptions,
// screen and context menu the test controls, strips whose frames are solid
// colours (the red channel names the frame), and synthetic mouse events.

#include "TestSupport.h"
#include "ui/JSControlBase.h"
#include "ui/PluginEditorBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tesk::test {

class TestEditor : public ui::PluginEditorBase {
public:
    TestEditor(PluginProcessorBase& processor, std::vector<juce::String> descriptions, bool suppressDefault = true,
               juce::Rectangle<int> screen = {})
        : ui::PluginEditorBase(processor), descriptions(std::move(descriptions)), suppress(suppressDefault), screen(screen)
    {
    }
    ~TestEditor() override = default;

    void retrieveAllUIScripts(std::set<juce::String>& target) override
    {
        target.clear();
        // Numbered so the set keeps the test's order.
        for (size_t i = 0; i < descriptions.size(); ++i)
            target.insert("// " + juce::String(i).paddedLeft('0', 3) + "\n" + descriptions[i]);
    }
    void showContextMenu(ui::JSControlBase* control) override { contextMenus.push_back(control); }
    bool suppressDefaultUI() const override { return suppress; }
    juce::Rectangle<int> availableScreenArea() const override { return screen; }

    std::vector<juce::String> descriptions;
    bool suppress;
    juce::Rectangle<int> screen;
    std::vector<ui::JSControlBase*> contextMenus;
};

// n frames of w x h pixels stacked vertically; frame k is a solid colour
// with red = k (and green = 255 - k, blue 7), so a pixel names its frame.
EnhancedImage solidStrip(int frames, int width, int height, bool doubleResolution = false);
// The red channel at the component's centre after painting it (-1 when the
// centre is transparent).
int shownFrame(juce::Component& component);
juce::Colour pixelAt(juce::Component& component, int x, int y);

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods);
void pressAndRelease(juce::Component& component, juce::Point<float> position,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

// A declaration object from JSON text.
juce::DynamicObject::Ptr declarationFrom(const juce::String& json);

}  // namespace tesk::test
