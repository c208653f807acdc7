/*
 * Builds the four embedded-resource tables, each once on first use, keyed by resourceKey of the
 * original file names. Images and fallback-UI images keep "@" so that "@2x" variants get keys of
 * their own; fonts and scripts drop it. doubleResolutionKey derives the key under which an image's
 * double-density variant would be stored. Without UI scripts compiled in, scriptsLookup returns an
 * empty table.
 */
#include "ui/Resources.h"

#include "DefaultUIData.h"
#include "FontsData.h"
#include "ImagesData.h"
#if TESK_HAS_UI_SCRIPTS
#include "ScriptsData.h"
#endif

namespace tesk::ui {
namespace {

// juceaide's tables: identifiers, original file names and a lookup by
// identifier. The identifiers drop characters the key rule keeps ("@"), so
// keys come from the original file names.
template <typename GetNamed>
ResourceTable buildTable(const char* const* identifiers, const char* const* originalNames, int count,
                         GetNamed getNamed, bool keepAt)
{
    // Entries whose lookup returns null are skipped; when two original names give the same key,
    // emplace keeps the first and ignores the later one.
    ResourceTable table;
    for (int i = 0; i < count; ++i) {
        int size = 0;
        const char* data = getNamed(identifiers[i], size);
        if (data != nullptr)
            table.emplace(resourceKey(juce::String::fromUTF8(originalNames[i]), keepAt), ResourceData{data, size});
    }
    return table;
}

}  // namespace

juce::String resourceKey(const juce::String& fileName, bool keepAt)
{
    juce::String key;
    // Example: "My Knob-2.PNG" lower-cases to "my knob-2.png", then blank and dot become "_" and
    // "-" is dropped, giving "my_knob2_png"; characters outside ASCII a-z and 0-9 are dropped as
    // well.
    for (auto c : fileName.toLowerCase()) {
        if (c == ' ' || c == '.')
            key << '_';
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (keepAt && c == '@'))
            key << juce::String::charToString(c);
    }
    return key;
}

juce::String doubleResolutionKey(const juce::String& fileName)
{
    const int dot = fileName.lastIndexOfChar('.');
    const juce::String base = dot >= 0 ? fileName.substring(0, dot) : fileName;
    const juce::String extension = dot >= 0 ? fileName.substring(dot) : juce::String();
    return resourceKey(base.endsWith("@2x") ? fileName : base + "@2x" + extension, true);
}

const ResourceTable& imagesLookup()
{
    // The table is a function-local static, so it is built on the first call and C++ makes that
    // first initialisation safe across threads.
    static const ResourceTable table = buildTable(ImagesData::namedResourceList, ImagesData::originalFilenames,
                                                  ImagesData::namedResourceListSize, ImagesData::getNamedResource, true);
    return table;
}

const ResourceTable& fontsLookup()
{
    static const ResourceTable table = buildTable(FontsData::namedResourceList, FontsData::originalFilenames,
                                                  FontsData::namedResourceListSize, FontsData::getNamedResource, false);
    return table;
}

const ResourceTable& scriptsLookup()
{
#if TESK_HAS_UI_SCRIPTS
    static const ResourceTable table = buildTable(ScriptsData::namedResourceList, ScriptsData::originalFilenames,
                                                  ScriptsData::namedResourceListSize, ScriptsData::getNamedResource, false);
#else
    // Without embedded scripts the table stays empty, so lookups in it find nothing.
    static const ResourceTable table;
#endif
    return table;
}

const ResourceTable& defaultUILookup()
{
    static const ResourceTable table = buildTable(DefaultUIData::namedResourceList, DefaultUIData::originalFilenames,
                                                  DefaultUIData::namedResourceListSize, DefaultUIData::getNamedResource, true);
    return table;
}

}  // namespace tesk::ui
