#include "support/SharedDisplayErrors.h"

// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>

#include <cstdio>
#include <dlfcn.h>

namespace
{
using ErrorHandler = int (*) (Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

ErrorHandler previousHandler = nullptr;

int ignoreVanishedWindows (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
    {
        std::fprintf (stderr, "X error ignored: BadWindow for window 0x%lx in request %d (closed by another process?)\n",
                      (unsigned long) event->resourceid, (int) event->request_code);
        return 0;
    }
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}
} // namespace

namespace harmolux::test
{
void tolerateVanishedWindows()
{
    // The same library JUCE loads at run time; the test program does not link it.
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
        previousHandler = setHandler (ignoreVanishedWindows);
}
} // namespace harmolux::test
