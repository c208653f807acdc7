#pragma once
// Writes the instrument description of the factory drums: every kit's sixteen
// drum sounds on keys 36..51, the kit chosen by a keyswitch, round-robin
// alternates through alternate conditions, velocity layers as zones, and the
// hi-hats in voice groups of one exclusive group so a closed hat chokes an
// open one.

#include <string>
#include <vector>

#include "content/kitgen/DrumContent.h"
#include "content/kitgen/KitSpec.h"

namespace tarvo::content {

// How long a released drum keeps sounding while it fades: the instrument has
// no scripts yet to ignore note-offs, so drums fade slowly after a release.
inline constexpr int DrumReleaseFadeMs = 5000;
// How fast a choked hi-hat fades (also its release).
inline constexpr int HihatChokeFadeMs = 30;

// The description text. The first kit's keyswitch is the default one; the
// kits' credits go into the instrument's "Editor Data" text. With
// `drums`, the instrument also carries the drum script, the phrases and
// their tables.
std::string describeInstrument(std::string const& name, std::vector<Kit> const& kits,
                               DrumContent const* drums = nullptr);

}  // namespace tarvo::content
