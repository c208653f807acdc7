#pragma once
// `tesk-content build`: reads a manifest and writes a content container.

#include <string>

namespace tesk {

// Returns the process exit code; messages go to standard error.
int buildContainer(std::string const& manifestPath, std::string const& outputPath);

}  // namespace tesk
