// The generic UI a product without a description gets: one control per
// stored parameter on a grid, each with its name, and a footer.

#include "ui/Factories.h"
#include "ui/PluginEditorBase.h"
#include "ui/Resources.h"

namespace tesk::ui {
namespace {

// Frame counts of the fallback artwork (resources/ui/artwork.json, "default_ui").
constexpr int KNOB_FRAMES = 128;
constexpr int SLIDER_FRAMES = 128;
constexpr int TOGGLE_FRAMES = 2;
// Each name label is placed so its bottom sits 2 pixels above the bottom of its grid cell.
constexpr int LABEL_HEIGHT = 18;
// This strip is added below the grid rows when the editor is sized, and the footer fills it at the
// bottom edge.
constexpr int FOOTER_HEIGHT = 24;

// Builds a var that holds a new DynamicObject with the given members set in order, so a repeated
// name keeps its last value. The var holds the object by reference count, so the caller never
// deletes it.
juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty(name, value);
    return juce::var(o);
}

// Product, version and build on the left, where the UI came from on the right.
class Footer : public juce::Component {
public:
    Footer()
    {
        setComponentID("default_ui_footer");
        juce::String text;
        text << PluginProcessorBase::PRODUCT_NAME << " v" << PluginEditorBase::VERSION << " Build "
             << PluginEditorBase::BUILD_NUMBER;
        // Both labels get the same colour, font and visibility. Only their text and justification
        // differ.
        for (auto* label : {&left, &right}) {
            label->setColour(juce::Label::textColourId, juce::Colour(0xFF808080));
            label->setFont(13.0f);
            addAndMakeVisible(*label);
        }
        left.setComponentID("footer_left");
        left.setText(text, juce::dontSendNotification);
        left.setJustificationType(juce::Justification::centredLeft);
        right.setComponentID("footer_right");
        right.setText("Auto-generated Ostrel UI", juce::dontSendNotification);
        right.setJustificationType(juce::Justification::centredRight);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF202024)); }
    void resized() override
    {
        // Both labels cover the same inset area, and their justification puts the two texts at
        // opposite ends.
        left.setBounds(getLocalBounds().reduced(8, 0));
        right.setBounds(getLocalBounds().reduced(8, 0));
    }

private:
    juce::Label left, right;
};

}  // namespace

// Points images at the processor's cache when no cache is set yet. Then it decodes every default
// resource into that cache under its key, replacing any entry with the same key, and passes
// whether the key contains "@2x".
void PluginEditorBase::loadDefaultUIBinData()
{
    if (images == nullptr)
        images = &processor.getImageCache();
    for (const auto& [key, resource] : defaultUILookup())
        (*images)[key] = EnhancedImage(juce::ImageFileFormat::loadFrom(resource.data, static_cast<size_t>(resource.size)),
                                       key.contains("@2x"));
}

// Lays out one control and one name label per stored parameter, row by row. The components go to
// the editor through takeOwnership, and the returned list holds the raw pointers paired with
// parameter keys.
std::vector<jsUIControl> PluginEditorBase::generateDefaultUI()
{
    std::vector<jsUIControl> controls;
    std::vector<std::unique_ptr<juce::Component>> created;
    // A type the factory does not know is skipped without notice. The raw pointer stored in
    // controls stays valid because the unique_ptr moves into created and then to the editor.
    const auto make = [&](const juce::var& declaration, DSPParameter* parameter, const juce::String& identifier) {
        auto* d = declaration.getDynamicObject();
        std::unique_ptr<juce::Component> c(
            ControlFactory::instance().instantiate(d->getProperty("type").toString(), this, d, parameter));
        if (c == nullptr)
            return;
        controls.push_back({identifier, {}, c.get()});
        created.push_back(std::move(c));
    };

    int slot = 0;
    for (const auto& [index, parameter] : processor.getDSPParameters()) {
        // Parameters with no persistence flags take no slot, so the grid has no gaps.
        if (parameter->getPersistenceFlags() == 0)
            continue;
        // Slots fill rows left to right. With four per row, slot 5 lands in column 1 of row 1.
        const int x = (slot % DEFAULT_UI_PER_ROW) * DEFAULT_UI_COLUMN_WIDTH;
        const int y = (slot / DEFAULT_UI_PER_ROW) * DEFAULT_UI_ROW_HEIGHT;
        ++slot;
        const int steps = parameter->getNumSteps();
        const auto key = parameter->getKey();
        // More than 5 steps gets a knob and 3 to 5 gets a vertical slider. Any count below 3,
        // including 0, gets a two-frame toggle.
        if (steps > 5) {
            make(object({{"type", "knob"}, {"param_identifier", key}, {"x", x + 22}, {"y", y + 24},
                         {"images", object({{"file_name_sprite", "Smooth Knob Medium.png"}, {"sprite_frames", KNOB_FRAMES}})}}),
                 parameter, key);
        } else if (steps >= 3) {
            make(object({{"type", "slider"}, {"param_identifier", key}, {"x", x + 38}, {"y", y + 2}, {"width", 24},
                         {"height", 96},
                         {"images", object({{"file_name_sprite", "Vertical Slider.png"}, {"sprite_frames", SLIDER_FRAMES}})}}),
                 parameter, key);
        } else {
            make(object({{"type", "toggle"}, {"param_identifier", key}, {"x", x + 36}, {"y", y + 30},
                         {"image_defines_control_size", true},
                         {"images", object({{"file_name_sprite", "Toggle Switch 2 Way.png"}, {"sprite_frames", TOGGLE_FRAMES}})}}),
                 parameter, key);
        }
        // The name is cut to 64 characters. The label has no parameter and an empty identifier,
        // and "no_default_listener" lets it pass the control's property check without one.
        make(object({{"type", "label"}, {"text", parameter->getName(64)}, {"textColor", "808080"}, {"textAlign", "center"},
                     {"x", x}, {"y", y + DEFAULT_UI_ROW_HEIGHT - LABEL_HEIGHT - 2}, {"width", DEFAULT_UI_COLUMN_WIDTH},
                     {"height", LABEL_HEIGHT}, {"no_default_listener", true}}),
             nullptr, {});
    }
    takeOwnership(created);

    // Rows use ceiling division: with four per row, 10 parameters give 4 columns and 3 rows. With
    // no parameters both are 0, and the minimum sizes apply.
    const int columns = std::min(slot, DEFAULT_UI_PER_ROW);
    const int rows = (slot + DEFAULT_UI_PER_ROW - 1) / DEFAULT_UI_PER_ROW;
    const int width = std::max(DEFAULT_UI_MIN_WIDTH, columns * DEFAULT_UI_COLUMN_WIDTH);
    const int height = std::max(DEFAULT_UI_MIN_HEIGHT, rows * DEFAULT_UI_ROW_HEIGHT + FOOTER_HEIGHT);
    // Controls are placed directly on the editor rather than in a separate container.
    mainContainer = this;
    setSize(width, height);
    footer = std::make_unique<Footer>();
    // The footer is anchored to the final height, so it stays at the bottom even when the minimum
    // height exceeds the grid.
    footer->setBounds(0, height - FOOTER_HEIGHT, width, FOOTER_HEIGHT);
    addAndMakeVisible(*footer);
    return controls;
}

}  // namespace tesk::ui
