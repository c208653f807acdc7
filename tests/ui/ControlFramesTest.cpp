// Value to frame, seen in snapshots: every frame of the test strips is one
// solid colour whose red channel is the frame index.

#include "UITestSupport.h"
#include "ui/controls/ImageFrames.h"
#include "ui/controls/JSImages.h"
#include "ui/controls/JSKnob.h"
#include "ui/controls/JSSlider.h"
#include "ui/controls/JSToggle.h"

namespace tesk::test {
namespace {

// Builds a fake processor with five parameter definitions and an image cache holding one solid
// strip per frame count the tests use. It then sets up an editor against that processor, so each
// test can build controls from JSON declarations.
class ControlFrames : public IsolatedTest {
protected:
    ControlFrames()
    {
        auto plain = definition("level");
        auto inverted = definition("inverted");
        inverted.inverted = true;
        auto stepped = definition("stepped");
        // With range 0..4 and resolution 5, the steps are 0, 1, 2, 3 and 4. This gives the five
        // frames the stepped knob picks up without a frame count.
        stepped.minimum = 0.0f;
        stepped.maximum = 4.0f;
        stepped.resolution = 5;
        auto empty = definition("empty");
        // Minimum equal to maximum makes an empty range, which the frame rule maps to frame 0.
        empty.minimum = 3.0f;
        empty.maximum = 3.0f;
        processor.definitions = {plain, inverted, stepped, empty, definition("switch", DSPParameter::ALL_PERSISTENCE, {"off", "on"})};
        processor.initializeAllParameters();
        auto& cache = processor.getImageCache();
        cache["strip128_png"] = solidStrip(128, 16, 16);
        cache["strip5_png"] = solidStrip(5, 16, 16);
        cache["strip4_png"] = solidStrip(4, 16, 16);
        cache["strip2_png"] = solidStrip(2, 16, 16);
        cache["strip1_png"] = solidStrip(1, 16, 16);
        cache["meter_png"] = solidStrip(11, 16, 16);
        // Created only after the cache is filled and the parameters are initialized, since setupUI
        // runs straight away.
        editor = std::make_unique<TestEditor>(processor, std::vector<juce::String>{});
        editor->setupUI();
    }

    template <typename Control>
    std::unique_ptr<Control> make(const juce::String& key, const juce::String& json)
    {
        // The declaration is kept in the fixture, so the object behind the raw pointer handed to
        // the control lives as long as the test.
        declarations.push_back(declarationFrom(json));
        return std::make_unique<Control>(editor.get(), declarations.back().get(), processor.byKey(key));
    }

    // Converts a plain value to the DSP value through the parameter's own calculateDSPValue before
    // setting it.
    void setPlain(const juce::String& key, float plain)
    {
        auto* p = processor.byKey(key);
        p->setValue(p->calculateDSPValue(plain));
    }

    FakeProcessor processor;
    std::unique_ptr<TestEditor> editor;
    std::vector<juce::DynamicObject::Ptr> declarations;
};

constexpr const char* KNOB_128 = R"({"param_identifier": "level", "x": 0, "y": 0, "images": {"file_name_sprite": "Strip128.png", "sprite_frames": 128}})";

TEST(FrameRule, RoundsToNearestWithTiesToEvenAndStaysInside)
{
    struct Row {
        double v, min, max;
        int n, frame;
    };
    // The table expects frame = (v − min) / (max − min) × (n − 1), rounded half to even and
    // clamped to 0..n−1. For example, 0.5 of 128 frames gives 63.5, which rounds to 64.
    const Row rows[] = {
        {1.0, 0.0, 1.0, 128, 127}, {0.5, 0.0, 1.0, 128, 64},  // 63.5 -> 64 (even)
        {0.0, 0.0, 1.0, 128, 0},   {0.5, 0.0, 1.0, 2, 0},     // 0.5 -> 0 (even)
        {2.0, 0.0, 1.0, 10, 9},    {-1.0, 0.0, 1.0, 10, 0},   // outside the range: clamped
        {3.0, 3.0, 3.0, 10, 0},    {0.5, 0.0, 1.0, 1, 0},     // empty range; one frame
        {0.5, 0.0, 1.0, 0, -1},                               // no frames
    };
    for (const auto& r : rows)
        EXPECT_EQ(ui::frameForValue(r.v, r.min, r.max, r.n), r.frame) << r.v << " on " << r.min << ".." << r.max << " / " << r.n;
}

TEST_F(ControlFrames, KnobShowsTheFrameOfItsValue)
{
    setPlain("level", 1.0f);
    auto knob = make<ui::JSKnob>("level", KNOB_128);
    // With no width or height in the declaration, the bounds take the size of one 16 by 16 frame.
    EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(0, 0, 16, 16));
    EXPECT_EQ(shownFrame(*knob), 127);
    knob->update(0.5f);
    EXPECT_EQ(shownFrame(*knob), 64);
    knob->update(0.0f);
    EXPECT_EQ(shownFrame(*knob), 0);
}

TEST_F(ControlFrames, InvertedKnobShowsTheLastFrameAtTheMinimum)
{
    setPlain("inverted", 0.0f);
    // Only param_identifier contains "level", so the replace changes just the parameter and keeps
    // the same strip.
    auto knob = make<ui::JSKnob>("inverted", juce::String(KNOB_128).replace("level", "inverted"));
    EXPECT_EQ(shownFrame(*knob), 127);
    knob->update(1.0f);
    EXPECT_EQ(shownFrame(*knob), 0);
}

TEST_F(ControlFrames, SteppedKnobWithoutAFrameCountShowsOneFramePerStep)
{
    setPlain("stepped", 3.0f);
    auto knob = make<ui::JSKnob>("stepped", R"({"param_identifier": "stepped", "x": 0, "y": 0, "images": {"file_name_sprite": "Strip5.png"}})");
    EXPECT_EQ(knob->getFrames().count(), 5);
    EXPECT_EQ(shownFrame(*knob), 3);
    // One unit per step: (4 − 0) / (5 − 1) = 1.
    EXPECT_DOUBLE_EQ(knob->getInterval(), 1.0);
}

TEST_F(ControlFrames, UnusableFrameCountsDrawNothingAndNeverCrash)
{
    // No "sprite_frames" on a continuous parameter: not sane, default look.
    auto none = make<ui::JSKnob>("level", R"({"param_identifier": "level", "x": 0, "y": 0, "width": 16, "height": 16, "images": {"file_name_sprite": "Strip128.png"}})");
    EXPECT_FALSE(none->propertiesSane());
    EXPECT_TRUE(none->getFrames().empty());
    // One frame: every value shows it.
    auto one = make<ui::JSKnob>("level", R"({"param_identifier": "level", "x": 0, "y": 0, "images": {"file_name_sprite": "Strip1.png", "sprite_frames": 1}})");
    one->update(0.7f);
    EXPECT_EQ(shownFrame(*one), 0);
    // More frames declared than the strip has pixels: no strip.
    auto tooMany = make<ui::JSKnob>("level", R"({"param_identifier": "level", "x": 0, "y": 0, "images": {"file_name_sprite": "Strip1.png", "sprite_frames": 100}})");
    EXPECT_TRUE(tooMany->getFrames().empty());
    // The result is not checked; drawing from an empty strip only has to return without crashing.
    shownFrame(*tooMany);
    // An empty range shows the first frame.
    auto empty = make<ui::JSKnob>("empty", R"({"param_identifier": "empty", "x": 0, "y": 0, "images": {"file_name_sprite": "Strip128.png", "sprite_frames": 128}})");
    EXPECT_EQ(shownFrame(*empty), 0);
}

TEST_F(ControlFrames, SliderStripFollowsItsValue)
{
    setPlain("stepped", 4.0f);
    auto slider = make<ui::JSSlider>("stepped", R"({"param_identifier": "stepped", "x": 0, "y": 0, "width": 16, "height": 16, "images": {"file_name_sprite": "Strip5.png", "sprite_frames": 5}})");
    EXPECT_EQ(shownFrame(*slider), 4);
    slider->update(1.0f);
    // On the stepped range 0..4, a value of 1.0 is step 1, so it shows frame 1 of 5.
    EXPECT_EQ(shownFrame(*slider), 1);
}

TEST_F(ControlFrames, FourStateToggleShowsOffOnAndPressedFrames)
{
    auto toggle = make<ui::JSZeravuzToggle>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "image_defines_control_size": true, "images": {"file_name_sprite": "Strip4.png", "sprite_frames": 4}})");
    EXPECT_EQ(shownFrame(*toggle), 0);
    toggle->update(1.0f);
    // The strip's layout, taken from these checks: 0 is off, 2 is on, 1 is on while pressed, and 3
    // is off while pressed. frameFor takes the on state first and the pressed state second.
    EXPECT_EQ(shownFrame(*toggle), 2);
    EXPECT_EQ(toggle->frameFor(true, true), 1);
    EXPECT_EQ(toggle->frameFor(false, true), 3);
    toggle->setState(juce::Button::buttonDown);
    EXPECT_EQ(shownFrame(*toggle), 1);
}

TEST_F(ControlFrames, TwoFrameToggleShowsFrameZeroWhenOn)
{
    auto toggle = make<ui::JSToggle>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "image_defines_control_size": true, "images": {"file_name_sprite": "Strip2.png", "sprite_frames": 2}})");
    toggle->update(1.0f);
    // This strip is ordered the other way round: on shows frame 0 and off shows frame 1.
    EXPECT_EQ(shownFrame(*toggle), 0);
    toggle->update(0.0f);
    EXPECT_EQ(shownFrame(*toggle), 1);
}

TEST_F(ControlFrames, MeterWithHoldStartsFallingAfterFiveUpdates)
{
    auto meter = make<ui::JSMeter>("level", R"({"param_identifier": "level", "x": 0, "y": 0, "image_defines_control_size": true, "hold": 100,
                                               "ramp_down_factor": 0.5, "images": {"file_name_sprite": "Meter.png", "sprite_frames": 11}})");
    meter->update(1.0f);
    EXPECT_EQ(meter->getImageIndex(), 10);
    for (int i = 0; i < 5; ++i) {
        meter->update(0.0f);
        EXPECT_FLOAT_EQ(meter->getLevel(), 1.0f) << "update " << i;
    }
    meter->update(0.0f);
    // After the five held updates, the ramp-down factor of 0.5 halves the level. 0.5 on an
    // 11-frame meter is frame 0.5 × 10 = 5.
    EXPECT_FLOAT_EQ(meter->getLevel(), 0.5f);
    EXPECT_EQ(meter->getImageIndex(), 5);
    EXPECT_EQ(shownFrame(*meter), 5);
}

TEST_F(ControlFrames, AnimatedButtonWithoutFramesOrWithTooManyStepsStaysInside)
{
    auto none = make<ui::JSAnimatedButton>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "width": 16, "height": 16, "loop": true})");
    none->update(1.0f);
    for (int i = 0; i < 3; ++i)
        none->step();
    // Without images, stepping a looping button leaves the frame index at 0.
    EXPECT_EQ(none->getFrameIndex(), 0);
    shownFrame(*none);

    auto looping = make<ui::JSAnimatedButton>("switch", R"({"param_identifier": "switch", "x": 0, "y": 0, "width": 16, "height": 16,
        "num_animation_steps": 40, "repeat_from_index": 2, "images": {"file_name_sprite": "Strip5.png", "sprite_frames": 5}})");
    looping->update(1.0f);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        looping->step();
        seen.push_back(looping->getFrameIndex());
    }
    // The steps outnumber the strip's five frames. The sequence climbs from 1 to the last frame,
    // 4, then wraps back to repeat_from_index 2, so it never leaves the strip.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 2, 3, 4}));
}

TEST_F(ControlFrames, JukeboxWithoutImagesIgnoresUpdates)
{
    auto jukebox = make<ui::JSImageJukebox>("level", R"({"param_identifier": "level", "x": 0, "y": 0, "width": 16, "height": 16})");
    jukebox->update(1.0f);
    // With no images, the index stays at 0 after an update.
    EXPECT_EQ(jukebox->getImageIndex(), 0);
    shownFrame(*jukebox);
}

}  // namespace
}  // namespace tesk::test
