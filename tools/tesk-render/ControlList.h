#pragma once
// tesk-render --list-controls: the controls the instrument's first script
// declares, as the host and the editor see them: key, range, steps (with
// their names) and whether the control is read-only.

#include <string>

namespace tarvo {

// One line per control. False with `error` when the content or the
// instrument cannot be loaded.
bool listControls(std::string const& contentPath, std::string const& instrument, std::string& out, std::string& error);

}  // namespace tarvo
