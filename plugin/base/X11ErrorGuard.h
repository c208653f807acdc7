#pragma once
// Inside a host, JUCE leaves X error handling to the host process, whose
// default Xlib handler prints the error and exits: one harmless BadAtom from
// a dialog on a server without a window manager ends the whole session. The
// guard installs a handler that reports X errors on standard error and
// returns; a handler the host installed itself still gets every error.
//
// Thread contract: message thread; install() is idempotent and cheap.

namespace tesk::X11ErrorGuard {

// Loads libX11 when present and installs the handler once; false when there
// is no libX11.
bool install();
// Errors the guard reported since the process started (for tests).
int errorsSeen();

}  // namespace tesk::X11ErrorGuard
