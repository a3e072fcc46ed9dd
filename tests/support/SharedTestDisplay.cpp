#include "support/SharedTestDisplay.h"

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
    // The same list as the window-closing test tool's --prepare, so that every test sees the
    // same server whether or not a standalone test has run before it.
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_STATE", "_MOTIF_WM_HINTS",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_ACTIVE_WINDOW",
                              "_NET_FRAME_EXTENTS", "_NET_WM_ICON", "UTF8_STRING", "CLIPBOARD", "TARGETS" })
        internAtom (display, name, False);
    sync (display, False);
}

void tolerateVanishedWindows()
{
    if (const auto setHandler = x11Function<SetErrorHandlerFn> ("XSetErrorHandler"))
        previousHandler = setHandler (ignoreVanishedWindows);
}
} // namespace harmolux::test
