/*
 * Implements the value-to-frame rule and the image drawing the controls share. FrameSet holds
 * either a vertical sprite strip with its frame count or a sequence of separate images; load
 * clears both and then fills at most one of them. Whenever the strip is valid it takes precedence
 * in count, frameSize and drawing. Images are resolved through the editor's lookupImage by way of
 * findImage.
 */
#include "ui/controls/ImageFrames.h"

#include "ui/PluginEditorBase.h"

#include <cmath>

namespace tesk::ui {

int frameForValue(double v, double minimum, double maximum, int n)
{
    // Having no frames is reported first, as -1, so callers can tell it apart from frame 0.
    if (n < 1)
        return -1;
    // The negated comparison also catches NaN bounds; an empty or reversed range and any
    // non-finite value give frame 0.
    if (!(maximum > minimum) || !std::isfinite(v))
        return 0;
    // Example: v = 0.5 on 0..1 with n = 64 gives 63 * 0.5 = 31.5, which rounds to even, 32; v = 2
    // gives 126 and the clamp brings it to 63.
    const double frame = std::nearbyint((n - 1) * (v - minimum) / (maximum - minimum));
    return static_cast<int>(juce::jlimit(0.0, static_cast<double>(n - 1), frame));
}

EnhancedImage findImage(PluginEditorBase* editor, const juce::String& fileName)
{
    // A null editor or an empty name returns an invalid image without any lookup.
    if (editor == nullptr || fileName.isEmpty())
        return {};
    const auto* found = editor->lookupImage(fileName);
    return found != nullptr ? *found : EnhancedImage();
}

void FrameSet::load(PluginEditorBase* editor, const juce::var& images, const juce::var& fileNames, int defaultIndexDigits)
{
    // Everything is reset first, so loading a second declaration never mixes in the frames of the
    // first.
    strip = {};
    stripFrames = 0;
    sequence.clear();
    // A "file_names" list takes precedence over the images object. Missing names stay in the
    // sequence as invalid images, so they still count as frames, but nothing is drawn for them.
    if (auto* names = fileNames.getArray()) {
        for (const auto& name : *names)
            if (sequence.size() < MAX_FRAMES)
                sequence.push_back(findImage(editor, name.toString()));
        return;
    }
    if (!images.isObject())
        return;
    // A missing "sprite_frames" gives 0, and a non-finite one also gives 0. Clamping in double
    // before the int cast keeps a value such as 1e10 from overflowing; it becomes 4096.
    const double declared = static_cast<double>(images.getProperty("sprite_frames", 0));
    const int frames = std::isfinite(declared) ? static_cast<int>(juce::jlimit(0.0, static_cast<double>(MAX_FRAMES), declared)) : 0;
    if (images.hasProperty("file_name_sprite")) {
        setStrip(findImage(editor, images.getProperty("file_name_sprite", {}).toString()), frames);
    } else if (images.hasProperty("file_name_initial")) {
        const auto initial = images.getProperty("file_name_initial", {}).toString();
        const auto extension = images.getProperty("file_extension", {}).toString();
        // Example: initial "knob_", extension "png", 5 digits, k = 7 gives "knob_00007.png"; the
        // digit count is clamped to 1..9.
        const int digits = juce::jlimit(1, 9, static_cast<int>(images.getProperty("number_of_index_digits", defaultIndexDigits)));
        for (int k = 0; k < frames; ++k)
            sequence.push_back(findImage(editor, initial + juce::String(k).paddedLeft('0', digits) + "." + extension));
    }
}

void FrameSet::setStrip(const EnhancedImage& image, int frames)
{
    strip = image;
    stripFrames = frames;
    // A frame must be at least one pixel high.
    if (!strip.isValid() || stripFrames < 1 || strip.image.getHeight() / stripFrames < 1) {
        // Example: a 100-pixel strip declared with 200 frames gives frames 0 pixels high, so the
        // strip is dropped.
        strip = {};
        stripFrames = 0;
    }
}

int FrameSet::count() const
{
    // A valid strip counts its declared frames; otherwise every sequence entry counts, valid or
    // not.
    return strip.isValid() ? stripFrames : static_cast<int>(sequence.size());
}

juce::Rectangle<int> FrameSet::frameSize() const
{
    if (strip.isValid())
        return {0, 0, strip.logicalWidth(), strip.logicalHeight() / stripFrames};
    // The first valid image in the sequence sets the frame size; invalid entries before it are
    // skipped.
    for (const auto& image : sequence)
        if (image.isValid())
            return {0, 0, image.logicalWidth(), image.logicalHeight()};
    return {};
}

void FrameSet::drawStretched(juce::Graphics& g, int frame, juce::Rectangle<float> area) const
{
    const int n = count();
    if (n == 0)
        return;
    // Out-of-range frames are clamped: -1 draws frame 0, and n draws frame n - 1.
    frame = juce::jlimit(0, n - 1, frame);
    if (strip.isValid()) {
        // The source rectangle is in pixels, unlike frameSize: a 400-pixel strip with 4 frames
        // gives h = 100, so frame 2 is read from y = 200.
        const int h = strip.image.getHeight() / stripFrames;
        g.drawImage(strip.image, juce::roundToInt(area.getX()), juce::roundToInt(area.getY()),
                    juce::roundToInt(area.getWidth()), juce::roundToInt(area.getHeight()), 0, frame * h,
                    strip.image.getWidth(), h);
    } else if (sequence[static_cast<size_t>(frame)].isValid()) {
        g.drawImage(sequence[static_cast<size_t>(frame)].image, area);
    }
}

void FrameSet::drawCentred(juce::Graphics& g, int frame, juce::Rectangle<int> area) const
{
    const int n = count();
    if (n == 0)
        return;
    frame = juce::jlimit(0, n - 1, frame);
    if (strip.isValid()) {
        // The strip frame is drawn at its logical size, centred in the area, by stretching the
        // pixel frame into that box.
        const auto size = frameSize();
        drawStretched(g, frame, size.withCentre(area.getCentre()).toFloat());
    } else {
        drawImageCentred(g, sequence[static_cast<size_t>(frame)], area);
    }
}

void drawImageCentred(juce::Graphics& g, const EnhancedImage& image, juce::Rectangle<int> area)
{
    if (!image.isValid())
        return;
    // The image is placed at its logical size, centred on the area; it is not clipped to the area
    // when it is larger.
    const auto target = juce::Rectangle<int>(image.logicalWidth(), image.logicalHeight()).withCentre(area.getCentre());
    g.drawImage(image.image, target.toFloat());
}

}  // namespace tesk::ui
