// tesk-artgen: draws the editor's artwork from resources/ui/artwork.json.
//
//   tesk-artgen TABLE OUTDIR [--stamp-frames]
//
// Every entry of "images" and "default_ui" becomes OUTDIR/<file> at the
// table's size and OUTDIR/<base>@2x.<ext> at twice that size; strips stack
// their frames vertically. --stamp-frames writes each frame's index onto it
// (handy when checking which frame a control shows). Text uses the table's
// "text_font" (relative to the table's parent folder), so the images do not
// depend on the fonts installed on the machine.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using juce::Colour;
using juce::Graphics;
using juce::Rectangle;

// One table entry as read by readEntry. kind selects the drawer, and each drawer gives the colour
// indexes its own meaning; for a knob, 0 is the cap, 1 the value arc, 2 the track and 3 the
// pointer. frames, columns and rows default to 1 when the table leaves them out.
struct Entry {
    juce::String file, kind, shape, text;
    juce::StringArray texts;
    juce::Array<Colour> colours;
    int width = 0, height = 0, frames = 1, columns = 1, rows = 1;
    bool bipolar = false;

    // Returns the colour at index i, or fallback when the entry lists fewer colours, so a short
    // "colours" array still draws, in grey.
    Colour colour(int i, Colour fallback = juce::Colours::grey) const
    {
        return juce::isPositiveAndBelow(i, colours.size()) ? colours[i] : fallback;
    }
};

// Shared by every drawer through font(). main loads it once from the table's "text_font"; null
// means the default font is used.
juce::Typeface::Ptr textTypeface;
// Set by --stamp-frames and read only in drawFrame.
bool stampFrames = false;

// Gives the loaded typeface at the requested height, or the default font when no font file could
// be loaded, so drawers never need to check.
juce::Font font(float height)
{
    if (textTypeface != nullptr)
        return juce::Font(textTypeface).withHeight(height);
    return juce::Font(height);
}

// Six hex digits are read as RGB with full opacity and anything else as ARGB, so "336699" becomes
// "FF336699".
Colour parseColour(const juce::String& text)
{
    const auto hex = text.length() == 6 ? "FF" + text : text;
    return Colour(static_cast<juce::uint32>(hex.getHexValue64()));
}

// Fills e from one JSON object and reports whether the result can be drawn. A non-object, an empty
// file name, a size outside 1..4096, a frame count outside 1..512 or a grid dimension below 1
// fails, and main then stops the run. A missing width or height reads as 0 and fails; a missing
// "bipolar" reads as false.
bool readEntry(const juce::var& v, Entry& e)
{
    auto* o = v.getDynamicObject();
    if (o == nullptr)
        return false;
    e.file = o->getProperty("file").toString();
    e.kind = o->getProperty("kind").toString();
    e.shape = o->getProperty("shape").toString();
    e.text = o->getProperty("text").toString();
    e.width = static_cast<int>(o->getProperty("width"));
    e.height = static_cast<int>(o->getProperty("height"));
    e.frames = o->hasProperty("frames") ? static_cast<int>(o->getProperty("frames")) : 1;
    e.columns = o->hasProperty("columns") ? static_cast<int>(o->getProperty("columns")) : 1;
    e.rows = o->hasProperty("rows") ? static_cast<int>(o->getProperty("rows")) : 1;
    e.bipolar = static_cast<bool>(o->getProperty("bipolar"));
    if (auto* c = o->getProperty("colours").getArray())
        for (auto& x : *c)
            e.colours.add(parseColour(x.toString()));
    if (auto* t = o->getProperty("texts").getArray())
        for (auto& x : *t)
            e.texts.add(x.toString());
    const bool sane = e.file.isNotEmpty() && e.width > 0 && e.height > 0 && e.width <= 4096 && e.height <= 4096
                      && e.frames >= 1 && e.frames <= 512 && e.columns >= 1 && e.rows >= 1;
    return sane;
}

// ---- drawing, in 1x units (the graphics context is scaled for @2x) ----

void drawBackground(Graphics& g, const Entry& e, Rectangle<float> r)
{
    // Vertical gradient from colour 1 at the top to colour 0 at the bottom.
    g.setGradientFill(juce::ColourGradient(e.colour(1), 0, 0, e.colour(0), 0, r.getHeight(), false));
    g.fillRect(r);
    g.setColour(e.colour(2).withAlpha(0.35f));
    // Faint vertical lines every 40 units in colour 2 at 35% opacity, then a solid 56-unit band
    // across the top in the same colour.
    for (float x = 0; x < r.getWidth(); x += 40)
        g.drawVerticalLine(static_cast<int>(x), 0, r.getHeight());
    g.setColour(e.colour(2));
    g.fillRect(r.withHeight(56.0f));
}

void drawLogo(Graphics& g, const Entry& e, Rectangle<float> r)
{
    g.setColour(e.colour(0));
    // Square badge as wide as the image is tall, inset by 2; the text starts 6 units to its right.
    g.fillRoundedRectangle(r.reduced(2).withWidth(r.getHeight() - 4), 8.0f);
    g.setColour(e.colour(1));
    g.setFont(font(r.getHeight() * 0.55f));
    g.drawText(e.text, r.withTrimmedLeft(r.getHeight() + 6), juce::Justification::centredLeft);
}

// Lays the items out row by row, with columns cells per row, and each frame of the strip
// highlights the cell whose index equals that frame. Example: with 3 columns, item 4 sits in
// column 1 of row 1. Grid cells at or beyond frames stay empty, and an item without a label gets
// empty text.
void drawSelector(Graphics& g, const Entry& e, Rectangle<float> r, int frame)
{
    const float cw = r.getWidth() / static_cast<float>(e.columns);
    const float ch = r.getHeight() / static_cast<float>(e.rows);
    for (int item = 0; item < e.columns * e.rows; ++item) {
        const auto cell = Rectangle<float>(cw * static_cast<float>(item % e.columns), ch * static_cast<float>(item / e.columns), cw, ch).reduced(3);
        if (item >= e.frames)
            continue;
        const bool selected = item == frame;
        g.setColour(selected ? e.colour(1) : e.colour(0));
        g.fillRoundedRectangle(cell, 5.0f);
        g.setColour(selected ? e.colour(3) : e.colour(2));
        // Label height is 40% of a cell's height, capped at 16.
        g.setFont(font(std::min(16.0f, ch * 0.4f)));
        g.drawText(e.texts[item], cell, juce::Justification::centred);
    }
}

void drawFocus(Graphics& g, const Entry& e, Rectangle<float> r)
{
    // Translucent fill, then a 2-unit outline, both in colour 0.
    g.setColour(e.colour(0).withAlpha(0.25f));
    g.fillRoundedRectangle(r.reduced(1), 8.0f);
    g.setColour(e.colour(0));
    g.drawRoundedRectangle(r.reduced(2), 8.0f, 2.0f);
}

// Draws one glyph named by shape, sized from the shorter side s and centred on the image; an
// unrecognised shape becomes a filled dot.
void drawIcon(Graphics& g, const Entry& e, Rectangle<float> r)
{
    const auto c = r.getCentre();
    const float s = std::min(r.getWidth(), r.getHeight());
    g.setColour(e.colour(0));
    juce::Path p;
    auto triangle = [&](float angle) {
        // The base triangle points down; the rotations about the centre turn it up (pi), left
        // (pi/2) or right (-pi/2).
        p.addTriangle(c.x - s * 0.3f, c.y - s * 0.15f, c.x + s * 0.3f, c.y - s * 0.15f, c.x, c.y + s * 0.2f);
        p.applyTransform(juce::AffineTransform::rotation(angle, c.x, c.y));
        g.fillPath(p);
    };
    const auto& shape = e.shape;
    if (shape == "arrow_down")
        triangle(0.0f);
    else if (shape == "arrow_up")
        triangle(juce::MathConstants<float>::pi);
    else if (shape == "arrow_left" || shape == "previous")
        triangle(juce::MathConstants<float>::halfPi);
    else if (shape == "arrow_right" || shape == "next" || shape == "next_level")
        triangle(-juce::MathConstants<float>::halfPi);
    else if (shape == "close") {
        g.drawLine(c.x - s * 0.3f, c.y - s * 0.3f, c.x + s * 0.3f, c.y + s * 0.3f, s * 0.12f);
        g.drawLine(c.x - s * 0.3f, c.y + s * 0.3f, c.x + s * 0.3f, c.y - s * 0.3f, s * 0.12f);
    } else if (shape == "exclamation" || shape == "info" || shape == "notification") {
        g.drawEllipse(r.reduced(s * 0.08f), s * 0.08f);
        g.setFont(font(s * 0.7f));
        // "info" shows "i"; "exclamation" and "notification" show "!".
        g.drawText(shape == "info" ? "i" : "!", r, juce::Justification::centred);
    } else if (shape == "tick") {
        p.startNewSubPath(c.x - s * 0.3f, c.y);
        p.lineTo(c.x - s * 0.08f, c.y + s * 0.25f);
        p.lineTo(c.x + s * 0.32f, c.y - s * 0.28f);
        g.strokePath(p, juce::PathStrokeType(s * 0.12f));
    } else {
        g.fillEllipse(r.reduced(s * 0.25f));
    }
}

void drawKey(Graphics& g, const Entry& e, Rectangle<float> r)
{
    g.setColour(e.colour(0));
    g.fillRoundedRectangle(r.reduced(0.5f), 3.0f);
    g.setColour(e.colour(1));
    g.drawRoundedRectangle(r.reduced(0.5f), 3.0f, 1.0f);
}

// Four states: 0 off, 1 on while pressed, 2 on, 3 off while pressed.
void drawButton4(Graphics& g, const Entry& e, Rectangle<float> r, int frame)
{
    // Frames 1 and 2 use the on colours (fill 1, text 3), frames 0 and 3 the off colours (fill 0,
    // text 2); pressed frames darken the fill by 30%.
    const bool on = frame == 1 || frame == 2;
    const bool pressed = frame == 1 || frame == 3;
    auto fill = on ? e.colour(1) : e.colour(0);
    if (pressed)
        fill = fill.darker(0.3f);
    g.setColour(fill);
    g.fillRoundedRectangle(r.reduced(1), 4.0f);
    g.setColour(on ? e.colour(3) : e.colour(2));
    g.setFont(font(r.getHeight() * 0.55f));
    g.drawText(e.text, r, juce::Justification::centred);
}

// Two frames: 0 on, 1 off.
void drawToggle2(Graphics& g, const Entry& e, Rectangle<float> r, int frame)
{
    g.setColour(e.colour(0));
    g.fillRoundedRectangle(r.reduced(2), r.getWidth() * 0.3f);
    // The round thumb is the width less 8 across, at the top in colour 2 for frame 0 and at the
    // bottom in colour 1 for frame 1. Example: 24 by 48 gives d 16 and y 4 or 28.
    const float d = r.getWidth() - 8.0f;
    const float y = frame == 0 ? 4.0f : r.getHeight() - 4.0f - d;
    g.setColour(frame == 0 ? e.colour(2) : e.colour(1));
    g.fillEllipse(4.0f, y, d, d);
}

void drawKnob(Graphics& g, const Entry& e, Rectangle<float> r, int frame)
{
    // Position p runs from 0 at the first frame to 1 at the last, and stays 0 for a single frame.
    // Example: 5 frames, frame 2 gives p 0.5 and so angle 0, straight up.
    const float p = e.frames > 1 ? static_cast<float>(frame) / static_cast<float>(e.frames - 1) : 0.0f;
    // Sweep in radians, measured clockwise from 12 o'clock as JUCE arcs are, which is why the
    // pointer below uses sin for x and minus cos for y.
    const float start = -2.4f, end = 2.4f;
    const float angle = start + (end - start) * p;
    // Unipolar values fill from the start of the sweep, bipolar ones from the top centre, in
    // either direction.
    const float from = e.bipolar ? 0.0f : start;
    const auto c = r.getCentre();
    const float radius = std::min(r.getWidth(), r.getHeight()) * 0.5f - 3.0f;
    juce::Path track, value;
    track.addCentredArc(c.x, c.y, radius, radius, 0.0f, start, end, true);
    g.setColour(e.colour(2));
    g.strokePath(track, juce::PathStrokeType(3.0f));
    // min and max let the arc run from the lower to the higher angle, whichever side of the start
    // the value lies.
    value.addCentredArc(c.x, c.y, radius, radius, 0.0f, std::min(from, angle), std::max(from, angle), true);
    g.setColour(e.colour(1));
    g.strokePath(value, juce::PathStrokeType(3.0f));
    g.setColour(e.colour(0));
    // The cap covers the inside of the arc; the pointer then runs from 35% of the inner radius out
    // to the full inner radius.
    g.fillEllipse(r.reduced(7));
    g.setColour(e.colour(3));
    const float inner = radius - 6.0f;
    g.drawLine(c.x + std::sin(angle) * inner * 0.35f, c.y - std::cos(angle) * inner * 0.35f,
               c.x + std::sin(angle) * inner, c.y - std::cos(angle) * inner, 2.5f);
}

void drawSlider(Graphics& g, const Entry& e, Rectangle<float> r, int frame, bool vertical)
{
    const float p = e.frames > 1 ? static_cast<float>(frame) / static_cast<float>(e.frames - 1) : 0.0f;
    // The thumb is 60% of the cross size, and the track runs between the thumb centres at either
    // end. Example: a 100 by 20 horizontal slider has thumb 12, length 88 and pos 6 + 88p.
    const float thumb = vertical ? r.getWidth() * 0.6f : r.getHeight() * 0.6f;
    const float length = (vertical ? r.getHeight() : r.getWidth()) - thumb;
    const float centre = vertical ? r.getCentreX() : r.getCentreY();
    // Vertical sliders put frame 0 at the bottom, so p is inverted there.
    const float pos = thumb * 0.5f + (vertical ? (1.0f - p) * length : p * length);
    // Where the filled part starts: the middle for bipolar sliders, otherwise the minimum end,
    // which is the left or, for vertical sliders, the bottom.
    const float zero = thumb * 0.5f + (e.bipolar ? 0.5f * length : (vertical ? length : 0.0f));
    g.setColour(e.colour(0));
    if (vertical)
        g.fillRoundedRectangle(centre - 2, thumb * 0.5f, 4, length, 2);
    else
        g.fillRoundedRectangle(thumb * 0.5f, centre - 2, length, 4, 2);
    g.setColour(e.colour(1));
    const float a = std::min(zero, pos), b = std::max(zero, pos);
    if (vertical)
        g.fillRect(centre - 2, a, 4.0f, b - a);
    else
        g.fillRect(a, centre - 2, b - a, 4.0f);
    g.setColour(e.colour(2));
    if (vertical)
        g.fillEllipse(centre - thumb * 0.5f, pos - thumb * 0.5f, thumb, thumb);
    else
        g.fillEllipse(pos - thumb * 0.5f, centre - thumb * 0.5f, thumb, thumb);
}

void drawFrame(Graphics& g, const Entry& e, int frame)
{
    // r is in 1x units; writeImage's transform supplies the scale and the frame's offset.
    const auto r = Rectangle<float>(0, 0, static_cast<float>(e.width), static_cast<float>(e.height));
    const auto& k = e.kind;
    // An unknown kind draws nothing apart from the optional stamp.
    if (k == "background") drawBackground(g, e, r);
    else if (k == "logo") drawLogo(g, e, r);
    else if (k == "selector") drawSelector(g, e, r, frame);
    else if (k == "focus") drawFocus(g, e, r);
    else if (k == "icon") drawIcon(g, e, r);
    else if (k == "key") drawKey(g, e, r);
    else if (k == "button4") drawButton4(g, e, r, frame);
    else if (k == "toggle2") drawToggle2(g, e, r, frame);
    else if (k == "knob") drawKnob(g, e, r, frame);
    else if (k == "hslider") drawSlider(g, e, r, frame, false);
    else if (k == "vslider") drawSlider(g, e, r, frame, true);
    // Single-frame images never get a number; the stamp goes in red at the top left, at most 12
    // units high.
    if (stampFrames && e.frames > 1) {
        g.setColour(juce::Colours::red);
        g.setFont(font(std::min(12.0f, static_cast<float>(e.height) * 0.5f)));
        g.drawText(juce::String(frame), r, juce::Justification::topLeft);
    }
}

bool writeImage(const Entry& e, int scale, const juce::File& target)
{
    // One transparent image holding all frames stacked top to bottom.
    juce::Image image(juce::Image::ARGB, e.width * scale, e.height * e.frames * scale, true);
    {
        // The Graphics object is scoped so that all drawing is finished before the image is
        // encoded below.
        Graphics g(image);
        for (int frame = 0; frame < e.frames; ++frame) {
            // Restoring the state after each frame keeps transforms and clips from accumulating.
            juce::Graphics::ScopedSaveState save(g);
            // Scales first, then shifts down by frame * height * scale pixels; height 30 at scale
            // 2 puts frame 3 at 180 pixels.
            g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale))
                               .translated(0.0f, static_cast<float>(frame * e.height * scale)));
            // The clip is given in the transformed 1x units, so each frame's drawing stays inside
            // its own band.
            g.reduceClipRegion(0, 0, e.width, e.height);
            drawFrame(g, e, frame);
        }
    }
    // FileOutputStream appends to an existing file, so the old file is removed first.
    target.deleteFile();
    juce::FileOutputStream out(target);
    juce::PNGImageFormat png;
    // False when the file cannot be opened or the PNG encoding fails.
    return out.openedOk() && png.writeImageToStream(image, out);
}

juce::File twiceName(const juce::File& folder, const juce::String& file)
{
    const juce::File f(folder.getChildFile(file));
    return folder.getChildFile(f.getFileNameWithoutExtension() + "@2x" + f.getFileExtension());
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit status 2 for usage errors, 1 for any other failure and 0 on success.
    if (argc < 3) {
        std::fprintf(stderr, "usage: tesk-artgen TABLE OUTDIR [--stamp-frames]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    // Relative paths resolve against the current working directory.
    const juce::File table(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    // Any argument after OUTDIR equal to --stamp-frames turns stamping on; other arguments are
    // ignored.
    for (int i = 3; i < argc; ++i)
        stampFrames = stampFrames || juce::String(argv[i]) == "--stamp-frames";

    juce::var doc;
    if (const auto result = juce::JSON::parse(table.loadFileAsString(), doc); result.failed() || !doc.isObject()) {
        std::fprintf(stderr, "tesk-artgen: %s is no JSON object: %s\n", table.getFullPathName().toRawUTF8(),
                     result.getErrorMessage().toRawUTF8());
        return 1;
    }
    // The font path is resolved against the folder above the table's folder. A missing or
    // unloadable font only produces a warning.
    const auto fontFile = table.getParentDirectory().getParentDirectory().getChildFile(doc["text_font"].toString());
    juce::MemoryBlock fontData;
    if (fontFile.loadFileAsData(fontData))
        textTypeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    if (textTypeface == nullptr)
        std::fprintf(stderr, "tesk-artgen: no text font at %s, using the default font\n",
                     fontFile.getFullPathName().toRawUTF8());

    // Succeeds as well when the folder already exists.
    if (!out.createDirectory()) {
        std::fprintf(stderr, "tesk-artgen: cannot create %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    int written = 0;
    // Each list is written to a subfolder of OUTDIR named after it; a list missing from the table
    // is skipped.
    for (const char* list : {"images", "default_ui"}) {
        const juce::File folder = out.getChildFile(list);
        folder.createDirectory();
        if (auto* entries = doc[list].getArray()) {
            for (auto& v : *entries) {
                Entry e;
                if (!readEntry(v, e)) {
                    // The first bad entry ends the run; images from earlier entries stay on disk.
                    textTypeface = nullptr;
                    std::fprintf(stderr, "tesk-artgen: unusable entry in \"%s\": %s\n", list,
                                 juce::JSON::toString(v, true).toRawUTF8());
                    return 1;
                }
                // Both the 1x and the @2x image must be written, or the run stops.
                if (!writeImage(e, 1, folder.getChildFile(e.file)) || !writeImage(e, 2, twiceName(folder, e.file))) {
                    std::fprintf(stderr, "tesk-artgen: cannot write %s\n", e.file.toRawUTF8());
                    textTypeface = nullptr;
                    return 1;
                }
                // Two files per entry.
                written += 2;
            }
        }
    }
    textTypeface = nullptr;  // before JUCE shuts down
    std::printf("tesk-artgen: %d images written to %s\n", written, out.getFullPathName().toRawUTF8());
    return 0;
}
