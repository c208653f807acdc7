#pragma once
// A decoded UI image and whether it was drawn at double pixel density (its
// resource key contains "@2x"): controls draw such an image at half its
// pixel size. The processor keeps them (its image cache) so that every
// editor of the same processor reuses one decoding.
//
// Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace tesk {

class EnhancedImage {
public:
    EnhancedImage() = default;
    EnhancedImage(juce::Image decoded, bool isDoubleResolution) : image(std::move(decoded)), doubleResolution(isDoubleResolution) {}
    virtual ~EnhancedImage() = default;
    EnhancedImage(const EnhancedImage&) = default;
    EnhancedImage& operator=(const EnhancedImage&) = default;

    bool isValid() const { return image.isValid(); }
    // Size in component pixels: half the pixel size of a double-resolution image.
    int logicalWidth() const { return doubleResolution ? image.getWidth() / 2 : image.getWidth(); }
    int logicalHeight() const { return doubleResolution ? image.getHeight() / 2 : image.getHeight(); }

    juce::Image image;
    bool doubleResolution = false;
};

}  // namespace tesk
