#include "plugin/base/X11ErrorGuard.h"

// Xlib's names (None, Bool, Status) clash with JUCE's: nothing of JUCE here.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace tesk::X11ErrorGuard {
namespace {

using SetHandler = XErrorHandler (*)(XErrorHandler);

std::atomic<int> seen{0};
XErrorHandler previous = nullptr;
XErrorHandler xlibDefault = nullptr;

constexpr int PRINTED_ERRORS = 5;

int report(Display*, XErrorEvent* event)
{
    // A dialog on a server without a window manager repeats the same error
    // every time JUCE asks for the window's state: a few lines tell enough.
    const int count = ++seen;
    if (count > PRINTED_ERRORS)
        return 0;
    if (count == PRINTED_ERRORS)
        std::fprintf(stderr, "PM-TESK: further X errors are ignored without a message\n");
    std::fprintf(stderr, "PM-TESK: X error %d (request %d.%d) ignored\n", event != nullptr ? event->error_code : 0,
                 event != nullptr ? event->request_code : 0, event != nullptr ? event->minor_code : 0);
    return 0;
}

int handle(Display* display, XErrorEvent* event)
{
    // A host that installed its own handler decides about its errors; Xlib's
    // default would exit the process.
    if (previous != nullptr && previous != xlibDefault && previous != &handle)
        return previous(display, event);
    return report(display, event);
}

}  // namespace

bool install()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        // Never closed: the handler must stay loaded as long as the library.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
        if (library == nullptr)
            return;
        auto setHandler = reinterpret_cast<SetHandler>(dlsym(library, "XSetErrorHandler"));
        xlibDefault = reinterpret_cast<XErrorHandler>(dlsym(library, "_XDefaultError"));
        if (setHandler == nullptr)
            return;
        previous = setHandler(&handle);
        installed = true;
    });
    return installed;
}

int errorsSeen()
{
    return seen.load();
}

}  // namespace tesk::X11ErrorGuard
