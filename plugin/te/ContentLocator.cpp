/*
 * Finds and records the content file's location. findContentPaths collects candidates from the
 * environment variable, the per-user settings file, the all-users settings files and the default
 * data folders, in that order. It then keeps the canonical form of each candidate that
 * canonicalContentPath accepts. The settings files are XML property files with one key;
 * readSetting reads them and updateContentPath writes only the per-user one. findContentPath takes
 * the first usable path.
 */
#include "plugin/te/ContentLocator.h"

#include "plugin/base/StableJson.h"

#include "plugin/base/PlatformPaths.h"

#include <cstdlib>
#include <cstring>
#include <juce_data_structures/juce_data_structures.h>

#include <filesystem>
#include <fstream>

namespace tesk {
namespace {

// Reading and writing share these options, so both agree on the XML format and the key.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = PlatformPaths::PRODUCT_FOLDER;
    options.filenameSuffix = "settings";
    options.folderName = juce::String(PlatformPaths::VENDOR_FOLDER) + "/" + PlatformPaths::PRODUCT_FOLDER;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Never leave a half-written file behind for the next start to read.
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::String readSetting(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    // A missing file gives empty text without creating one.
    juce::PropertiesFile properties(file, settingsOptions());
    return properties.getValue(ContentLocator::SETTINGS_KEY);
}

}  // namespace

juce::String ContentLocator::canonicalContentPath(const juce::String& path)
{
    // Empty and relative paths are refused, so the result never depends on the current folder.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return {};
    std::error_code error;
    const std::filesystem::path given(path.toStdString());
    // status() follows links: the target must be a regular file.
    if (!std::filesystem::is_regular_file(std::filesystem::status(given, error)) || error)
        return {};
    const auto canonical = std::filesystem::canonical(given, error);
    if (error)
        return {};
    // Opening the file proves it can be read now, not just that it exists.
    std::ifstream probe(canonical, std::ios::binary);
    if (!probe.is_open())
        return {};
    return juce::String::fromUTF8(canonical.string().c_str());
}

juce::File ContentLocator::userSettingsFile()
{
    return PlatformPaths::userProductConfigDir().getChildFile(SETTINGS_FILE_NAME);
}

juce::Array<juce::File> ContentLocator::systemSettingsFiles()
{
    juce::Array<juce::File> files;
    for (const auto& folder : PlatformPaths::systemProductConfigDirs())
        if (const auto file = folder.getChildFile(SETTINGS_FILE_NAME); file.existsAsFile())
            files.add(file);
    return files;
}

juce::String ContentLocator::getContentPathFromSettingsFile(bool perUser)
{
    // The per-user path looks at one file only. Otherwise, the first all-users file with a
    // non-empty value wins, even when later files name something else.
    if (perUser)
        return readSetting(userSettingsFile());
    for (const auto& file : systemSettingsFiles())
        if (const auto path = readSetting(file); path.isNotEmpty())
            return path;
    return {};
}

bool ContentLocator::updateContentPath(const juce::String& path)
{
    const auto file = userSettingsFile();
    // createDirectory also succeeds when the folder already exists.
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::PropertiesFile properties(file, settingsOptions());
    properties.setValue(SETTINGS_KEY, path);
    // With automatic saving off, this is the only point where the file is written.
    return properties.saveIfNeeded();
}

juce::Array<juce::File> ContentLocator::defaultContentFiles()
{
    const auto inProductFolder = [](const juce::File& base) {
        return base.getChildFile(PlatformPaths::VENDOR_FOLDER)
            .getChildFile(PlatformPaths::PRODUCT_FOLDER)
            .getChildFile(CONTENT_FILE_NAME);
    };
    // The per-user location comes first; a system folder that names the same file is added only
    // once.
    juce::Array<juce::File> files{inProductFolder(PlatformPaths::userDataHome())};
    for (const auto& base : PlatformPaths::systemDataDirs())
        files.addIfNotAlreadyThere(inProductFolder(base));
    return files;
}

juce::String ContentLocator::findContentPath(juce::StringArray* searched)
{
    const auto paths = findContentPaths(searched);
    return paths.isEmpty() ? juce::String() : paths[0];
}

juce::StringArray ContentLocator::findContentPaths(juce::StringArray* searched)
{
    juce::StringArray candidates;
    // The variable's bytes go through textFromBytes, so a value that is not UTF-8 or is too long
    // is dropped without a message.
    if (const char* fromEnvironment = std::getenv(CONTENT_ENVIRONMENT_VARIABLE); fromEnvironment != nullptr) {
        juce::String notText;
        if (auto path = StableJson::textFromBytes(fromEnvironment, std::strlen(fromEnvironment), notText);
            path.isNotEmpty())
            candidates.add(path);
    }
    // Empty settings values are added here and skipped below.
    candidates.add(getContentPathFromSettingsFile(true));
    candidates.add(getContentPathFromSettingsFile(false));
    for (const auto& file : defaultContentFiles())
        candidates.add(file.getFullPathName());
    juce::StringArray usable;
    for (const auto& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        // `searched` gets each raw candidate before it is checked, so it also lists the places
        // that failed.
        if (searched != nullptr)
            searched->addIfNotAlreadyThere(candidate);
        if (auto path = canonicalContentPath(candidate); path.isNotEmpty())
            usable.addIfNotAlreadyThere(path);
    }
    return usable;
}

}  // namespace tesk
