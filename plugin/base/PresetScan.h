#pragma once
// Finding preset files on disk. Folders are followed through symbolic links
// (banks are often linked in from elsewhere), but every real folder is read
// at most once per scan, so a link that points back up the tree cannot send
// the scan round in circles. Entries come in name order, so a scan's result
// does not depend on the order the file system lists them in.

#include <juce_core/juce_core.h>

#include <vector>

namespace tesk {

struct PresetScan {
    // A bound on nesting, for trees that are deep without a cycle.
    static constexpr int MAX_DEPTH = 32;

    struct Listing {
        std::vector<juce::File> folders;
        std::vector<juce::File> presetFiles;  // regular files ending in ".patch"
    };

    // One level of a folder; an unreadable or missing folder lists nothing.
    static Listing listFolder(const juce::File& folder);

    // Every preset file below root, depth-first; in each folder its own files
    // come before those of its sub-folders.
    static std::vector<juce::File> findPresetFilesRecursively(const juce::File& root);
};

}  // namespace tesk
