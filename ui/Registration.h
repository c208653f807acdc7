#pragma once
// Fills the control and style registries. One function per family, called
// once before the first editor is built (static registrar objects would be
// dropped by the linker from a static library when nothing references
// their file). Calling them again is harmless.
//
// Message thread only.

namespace tesk::ui {

void registerControlTypes();
void registerStyles();
// Both, once per process.
void registerToolkit();

}  // namespace tesk::ui
