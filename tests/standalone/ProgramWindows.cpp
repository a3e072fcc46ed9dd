/*
 * Lists another process's windows on an X server and sends them pointer, focus and close requests
 * over the connection held by the base class. Without an open display the public calls do nothing,
 * and of() returns an empty list. of() and focus() replace Xlib's error handler, which is shared
 * by the whole process, and put the previous one back before they return.
 */
#include "standalone/ProgramWindows.h"

#include "support/PreparedAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "support/ProcessWindowTree.h"

namespace harmolux::test
{
namespace
{
// A window listed a moment ago may be gone when its properties are read; such a window is
// simply skipped (the failed call reports nothing).
int skipVanishedWindows (Display*, XErrorEvent*) { return 0; }

std::string titleOf (Display* d, Window w)
{
    // JUCE names its windows in UTF-8 (_NET_WM_NAME), which XFetchName does not read.
    std::string title;
    // The first property that yields text wins, so WM_NAME is read only when _NET_WM_NAME is
    // missing, empty or not made of bytes.
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length 1024 counts 32-bit units, so at most 4096 bytes of a title are read. Format 8
        // means that count is a number of bytes.
        if (XGetWindowProperty (d, w, XInternAtom (d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                                &count, &after, &data) == Success
            && data != nullptr && format == 8)
            title.assign (reinterpret_cast<const char*> (data), count);
        if (data != nullptr)
            XFree (data);
        if (! title.empty())
            break;
    }
    return title;
}
} // namespace

ProgramWindows::ProgramWindows (const std::string& displayName) : XTestConnection (displayName.c_str())
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    for (const char* name : preparedAtomNames)
        XInternAtom (d, name, False);
    XSync (d, False);
}

std::vector<ProgramWindow> ProgramWindows::of (int pid)
{
    std::vector<ProgramWindow> windows;
    if (display == nullptr)
        return windows;
    auto* d = static_cast<Display*> (display);
    const auto previous = XSetErrorHandler (skipVanishedWindows);
    for (const auto w : viewableWindowsOf (d, pid))
    {
        XWindowAttributes attributes;
        int x = 0, y = 0;
        Window child;
        if (! XGetWindowAttributes (d, w, &attributes))
            continue; // gone since the walk
        // The attributes give a position relative to the parent window, so the window's own origin
        // is translated to root coordinates instead.
        XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &x, &y, &child);
        windows.push_back ({ (unsigned long) w, titleOf (d, w), x, y, attributes.width, attributes.height });
    }
    // Errors arrive asynchronously; syncing first brings them in while the ignoring handler is
    // still installed.
    XSync (d, False);
    XSetErrorHandler (previous);
    return windows;
}

void ProgramWindows::clickAt (int x, int y)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    // Screen -1 means the one the pointer is on. The motion goes first, so that the press lands at
    // the new position.
    XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

void ProgramWindows::focus (unsigned long window)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    const auto previous = XSetErrorHandler (skipVanishedWindows);
    // The server answers with an error if the window is gone or not viewable, and the handler set
    // above swallows it.
    XSetInputFocus (d, (Window) window, RevertToParent, CurrentTime);
    XSync (d, False);
    XSetErrorHandler (previous);
}

void ProgramWindows::askToClose (unsigned long window)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    sendCloseRequest (d, (Window) window);
    XSync (d, False);
}
} // namespace harmolux::test
