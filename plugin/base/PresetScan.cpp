/*
 * Lists preset folders one level at a time and walks them from a root: findPresetFilesRecursively
 * starts collect at depth 0 with an empty set of visited folders. collect reads each folder
 * through listFolder, appends its preset files, then descends into its sub-folders in sorted
 * order. Folders are keyed by canonical path, so two routes to one real folder read it once.
 */
#include "plugin/base/PresetScan.h"

#include "plugin/base/Program.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace tesk {
namespace {

namespace fs = std::filesystem;

void collect(const juce::File& folder, int depth, std::set<fs::path>& visited, std::vector<juce::File>& found)
{
    std::error_code error;
    // A folder whose canonical path cannot be resolved, one deeper than MAX_DEPTH counting the
    // root as 0, or one already read, is skipped with nothing added.
    const auto real = fs::canonical(folder.getFullPathName().toStdString(), error);
    if (error || depth > PresetScan::MAX_DEPTH || !visited.insert(real).second)
        return;
    const auto listing = PresetScan::listFolder(folder);
    found.insert(found.end(), listing.presetFiles.begin(), listing.presetFiles.end());
    for (const auto& child : listing.folders)
        collect(child, depth + 1, visited, found);
}

}  // namespace

PresetScan::Listing PresetScan::listFolder(const juce::File& folder)
{
    Listing listing;
    std::error_code error;
    fs::directory_iterator entries(folder.getFullPathName().toStdString(), error);
    if (error)
        return listing;
    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    for (const auto& entry : entries) {
        std::error_code statusError;
        // An entry whose type cannot be read fails both tests and is left out; a file named only
        // ".patch" is not counted as a preset.
        if (entry.is_directory(statusError))
            folders.push_back(entry.path());
        else if (entry.is_regular_file(statusError) && entry.path().filename().string().ends_with(PROGRAM_FILE_EXTENSION)
                 && entry.path().filename().string() != PROGRAM_FILE_EXTENSION)
            files.push_back(entry.path());
    }
    // Sorting the full paths orders entries by name within the folder, whatever order the
    // directory iterator gave.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (const auto& path : folders)
        listing.folders.emplace_back(juce::String::fromUTF8(path.c_str()));
    for (const auto& path : files)
        listing.presetFiles.emplace_back(juce::String::fromUTF8(path.c_str()));
    return listing;
}

std::vector<juce::File> PresetScan::findPresetFilesRecursively(const juce::File& root)
{
    std::set<fs::path> visited;
    std::vector<juce::File> found;
    collect(root, 0, visited, found);
    return found;
}

}  // namespace tesk
