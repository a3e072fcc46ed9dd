#include "standalone/ProgramWindows.h"

#include "support/PreparedAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace harmolux::test
{
namespace
{
// A window listed a moment ago may be gone when its properties are read; such a window is
// simply skipped (the failed call reports nothing).
int skipVanishedWindows (Display*, XErrorEvent*) { return 0; }

long pidOf (Display* d, Window w, Atom pidAtom)
{
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1)
        pid = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

std::string titleOf (Display* d, Window w)
{
    // JUCE names its windows in UTF-8 (_NET_WM_NAME), which XFetchName does not read.
    std::string title;
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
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

void collect (Display* d, Window w, Atom pidAtom, long pid, std::vector<ProgramWindow>& out)
{
    XWindowAttributes attributes;
    if (pidOf (d, w, pidAtom) == pid && XGetWindowAttributes (d, w, &attributes) && attributes.map_state == IsViewable)
    {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &x, &y, &child);
        out.push_back ({ (unsigned long) w, titleOf (d, w), x, y, attributes.width, attributes.height });
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (d, w, &root, &parent, &children, &n))
    {
        for (unsigned int i = 0; i < n; ++i)
            collect (d, children[i], pidAtom, pid, out);
        if (children != nullptr)
            XFree (children);
    }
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
    collect (d, DefaultRootWindow (d), XInternAtom (d, "_NET_WM_PID", False), pid, windows);
    XSync (d, False);
    XSetErrorHandler (previous);
    return windows;
}

void ProgramWindows::clickAt (int x, int y)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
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
    XSetInputFocus (d, (Window) window, RevertToParent, CurrentTime);
    XSync (d, False);
    XSetErrorHandler (previous);
}

void ProgramWindows::askToClose (unsigned long window)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<Display*> (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, (Window) window, False, NoEventMask, &event);
    XSync (d, False);
}
} // namespace harmolux::test
