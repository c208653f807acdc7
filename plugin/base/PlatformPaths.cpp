/*
 * Resolves the XDG folders from environment variables, accepting only absolute values. Otherwise
 * it falls back to the defaults under the home folder or to fixed system paths. Folder lists come
 * from colon-separated variables with relative entries dropped. Every product folder is the vendor
 * folder and then the product folder below such a base.
 */
#include "plugin/base/PlatformPaths.h"

#include "plugin/base/StableJson.h"

#include <cstdlib>
#include <cstring>

namespace tesk {
namespace {

juce::String environment(const char* name)
{
    // A value that is not UTF-8 counts as unset: JUCE's strings would read
    // past a cut-off character.
    const char* value = std::getenv(name);
    juce::String error;
    return value != nullptr ? StableJson::textFromBytes(value, std::strlen(value), error) : juce::String();
}

juce::File homeFolder()
{
    // HOME is used only when it holds an absolute path.
    const auto home = environment("HOME");
    if (juce::File::isAbsolutePath(home))
        return juce::File(home);
    // JUCE falls back to the password database when HOME is unusable.
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File absoluteOr(const char* variable, const juce::File& fallback)
{
    const auto value = environment(variable);
    return juce::File::isAbsolutePath(value) ? juce::File(value) : fallback;
}

juce::Array<juce::File> absoluteList(const char* variable, const juce::StringArray& fallback)
{
    juce::StringArray entries;
    // Example: "/opt/share:rel:/usr/share" splits into three entries; "rel" is not absolute and is
    // dropped, leaving /opt/share and /usr/share.
    entries.addTokens(environment(variable), ":", "");
    juce::Array<juce::File> folders;
    for (const auto& entry : entries)
        if (juce::File::isAbsolutePath(entry))
            folders.add(juce::File(entry));
    // The fallback is used only when no absolute entry is left, which covers an unset, empty or
    // all-relative variable.
    if (folders.isEmpty())
        for (const auto& entry : fallback)
            folders.add(juce::File(entry));
    return folders;
}

juce::File productFolder(const juce::File& base)
{
    return base.getChildFile(PlatformPaths::VENDOR_FOLDER).getChildFile(PlatformPaths::PRODUCT_FOLDER);
}

}  // namespace

juce::File PlatformPaths::userConfigHome()
{
    return absoluteOr("XDG_CONFIG_HOME", homeFolder().getChildFile(".config"));
}

juce::File PlatformPaths::userDataHome()
{
    return absoluteOr("XDG_DATA_HOME", homeFolder().getChildFile(".local").getChildFile("share"));
}

juce::Array<juce::File> PlatformPaths::systemConfigDirs()
{
    return absoluteList("XDG_CONFIG_DIRS", {"/etc/xdg"});
}

juce::Array<juce::File> PlatformPaths::systemDataDirs()
{
    return absoluteList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
}

juce::File PlatformPaths::userProductConfigDir()
{
    return productFolder(userConfigHome());
}

juce::File PlatformPaths::userSettingsDir()
{
    return userProductConfigDir().getChildFile("Settings");
}

juce::Array<juce::File> PlatformPaths::systemProductConfigDirs()
{
    juce::Array<juce::File> folders;
    // The order of the config dirs is kept, so the first folder stays the most important one.
    for (const auto& base : systemConfigDirs())
        folders.add(productFolder(base));
    return folders;
}

juce::File PlatformPaths::userPresetsDir()
{
    return productFolder(userDataHome()).getChildFile("Presets");
}

juce::File PlatformPaths::factoryPresetsDir()
{
    const auto dataDirs = systemDataDirs();
    for (const auto& base : dataDirs) {
        const auto presets = productFolder(base).getChildFile("Presets");
        if (presets.isDirectory())
            return presets;
    }
    // systemDataDirs is never empty, since its fallback has two entries, so getFirst names a real
    // base. The folder returned here may not exist yet.
    return productFolder(dataDirs.getFirst()).getChildFile("Presets");
}

}  // namespace tesk
