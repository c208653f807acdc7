#pragma once
// The embedded resources: images, fonts, UI descriptions and the fallback
// UI's images, each an ordered table from resource key to bytes.
//
// A resource key is the file name lower-cased, with blank and "." turned
// into "_" and every other character outside a-z, 0-9 and "_" dropped ("@"
// is kept for images: "Tesk Background@2x.png" -> "tesk_background@2x_png").
//
// The tables are built once, on first use, from what the build embedded;
// they are read-only afterwards and may be read from any thread.

#include <juce_core/juce_core.h>

#include <map>

namespace tesk::ui {

struct ResourceData {
    const char* data = nullptr;
    int size = 0;
};

using ResourceTable = std::map<juce::String, ResourceData>;

juce::String resourceKey(const juce::String& fileName, bool keepAt);

// The key under which the double-resolution variant of fileName is stored:
// "@2x" before the extension unless the base name already ends with it.
juce::String doubleResolutionKey(const juce::String& fileName);

const ResourceTable& imagesLookup();
const ResourceTable& fontsLookup();
const ResourceTable& scriptsLookup();
const ResourceTable& defaultUILookup();

}  // namespace tesk::ui
