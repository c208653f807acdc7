#pragma once
// The factory kit table (content/kits.json): which kits the factory
// instrument holds, their keyswitches, and for recorded kits which of the
// kit's instruments plays each drum sound.

#include <string>
#include <vector>

#include "content/kitgen/KitSpec.h"

namespace tarvo::content {

struct SampleFile {
    std::string name;  // inside the container
    std::string path;  // on disk
};

struct FactoryContent {
    std::string instrumentName;
    std::vector<Kit> kits;
    std::vector<SampleFile> samples;   // recorded samples the kits use (synth samples not included)
    std::vector<std::string> skipped;  // kits left out because their folder is missing, with the reason
};

struct KitTableOptions {
    std::string hydrogenDir;  // folder holding the drum kit folders
    bool requireRecorded = false;  // a missing recorded kit is an error, not a skip
};

// False (with `error` set) for an unreadable or inconsistent table.
bool loadKitTable(std::string const& path, KitTableOptions const& options, FactoryContent& out, std::string& error);

}  // namespace tarvo::content
