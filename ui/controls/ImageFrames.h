#pragma once
// Image helpers the controls share: sprite strips (n equal frames stacked
// vertically), image sequences and lists, the value-to-frame rule, and
// drawing at natural size (half the pixels of a double-resolution image).
//
// Message thread only.

#include "plugin/base/EnhancedImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tesk::ui {

class PluginEditorBase;

// More frames than any strip needs: a declaration asking for more is unusable.
constexpr int MAX_FRAMES = 4096;

// Frame for a plain value v on minimum..maximum over n frames: rounded to
// nearest (ties to even) and clamped to the frames that exist. 0 for an
// empty range, -1 when there are no frames.
int frameForValue(double v, double minimum, double maximum, int n);

class FrameSet {
public:
    // From a declaration's "images" object (a "file_name_sprite" strip or a
    // "file_name_initial" sequence, with "sprite_frames") or, when given, a
    // "file_names" list. Missing images leave the set empty.
    void load(PluginEditorBase* editor, const juce::var& images, const juce::var& fileNames = {},
              int defaultIndexDigits = 5);
    void setStrip(const EnhancedImage& image, int frames);

    bool empty() const { return count() == 0; }
    int count() const;
    // Logical size of one frame (half the pixels for double resolution).
    juce::Rectangle<int> frameSize() const;
    // Frame index clamped into the set; nothing when the set is empty.
    void drawStretched(juce::Graphics& g, int frame, juce::Rectangle<float> area) const;
    void drawCentred(juce::Graphics& g, int frame, juce::Rectangle<int> area) const;
    bool isStrip() const { return strip.isValid(); }

private:
    EnhancedImage strip;
    int stripFrames = 0;
    std::vector<EnhancedImage> sequence;
};

// The image at natural size, centred in area.
void drawImageCentred(juce::Graphics& g, const EnhancedImage& image, juce::Rectangle<int> area);
// Looks up an image; an invalid EnhancedImage when missing.
EnhancedImage findImage(PluginEditorBase* editor, const juce::String& fileName);

}  // namespace tesk::ui
