#include "support/SharedTestDisplay.h"

#include "support/PreparedAtoms.h"

// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>
#include <dlfcn.h>

namespace
{
using ErrorHandler = int (*) (Display*, XErrorEvent*);
using SetErrorHandlerFn = ErrorHandler (*) (ErrorHandler);
using OpenDisplayFn = Display* (*) (const char*);
using InternAtomFn = Atom (*) (Display*, const char*, Bool);
using SyncFn = int (*) (Display*, Bool);

/** The same library JUCE loads at run time; the test program does not link it. */
void* x11Library()
{
    static void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    return library;
}

template <typename Fn>
Fn x11Function (const char* name)
{
    void* library = x11Library();
    return library != nullptr ? reinterpret_cast<Fn> (dlsym (library, name)) : nullptr;
}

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
void prepareWindowManagerAtoms()
{
    const auto openDisplay = x11Function<OpenDisplayFn> ("XOpenDisplay");
    const auto internAtom = x11Function<InternAtomFn> ("XInternAtom");
    const auto sync = x11Function<SyncFn> ("XSync");
    if (openDisplay == nullptr || internAtom == nullptr || sync == nullptr)
        return;

    // The connection stays open for the life of the process: on a server started without
    // -noreset the last client leaving resets the server, and the atoms would be gone before
    // JUCE connects. The process exit closes it.
    static Display* const display = openDisplay (nullptr);
    if (display == nullptr)
        return;
    // The atoms every test server is given, so that every test sees the same server whether or
    // not a standalone test has run before it.
    for (const char* name : harmolux::test::preparedAtomNames)
        internAtom (display, name, False);
    sync (display, False);
}

void tolerateVanishedWindows()
{
    if (const auto setHandler = x11Function<SetErrorHandlerFn> ("XSetErrorHandler"))
        previousHandler = setHandler (ignoreVanishedWindows);
}
} // namespace harmolux::test
