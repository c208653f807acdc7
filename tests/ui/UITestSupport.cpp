/*
 * Builds the pieces the UI tests share: solid-colour sprite strips, pixel probes on fresh
 * snapshots, synthetic mouse events and declarations parsed from JSON. shownFrame reads through
 * pixelAt, which paints a new snapshot on every call, and pressAndRelease hands two events made by
 * mouseEvent straight to the component's handlers, bypassing the desktop's dispatch.
 */
#include "UITestSupport.h"

namespace tesk::test {

EnhancedImage solidStrip(int frames, int width, int height, bool doubleResolution)
{
    juce::Image image(juce::Image::ARGB, width, height * frames, true);
    juce::Graphics g(image);
    for (int k = 0; k < frames; ++k) {
        // k is cast to an 8-bit channel, so frame 256 would repeat frame 0's colour.
        g.setColour(juce::Colour(static_cast<juce::uint8>(k), static_cast<juce::uint8>(255 - k), 7));
        g.fillRect(0, k * height, width, height);
    }
    return EnhancedImage(image, doubleResolution);
}

juce::Colour pixelAt(juce::Component& component, int x, int y)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), false, 1.0f);
    return image.getPixelAt(x, y);
}

int shownFrame(juce::Component& component)
{
    const auto colour = pixelAt(component, component.getWidth() / 2, component.getHeight() / 2);
    return colour.getAlpha() == 0 ? -1 : colour.getRed();
}

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The component is both event and originator, the press time equals the event time, and the
    // click count is 1.
    return juce::MouseEvent(source, position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                            &component, &component, now, position, now, 1, false);
}

void pressAndRelease(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    component.mouseDown(mouseEvent(component, position, mods));
    component.mouseUp(mouseEvent(component, position, mods));
}

juce::DynamicObject::Ptr declarationFrom(const juce::String& json)
{
    const auto parsed = juce::JSON::parse(json);
    // Text that is not a JSON object gives a null pointer.
    return parsed.getDynamicObject();
}

}  // namespace tesk::test
