/*
 * Walks the window tree from the root and collects the viewable windows whose process id property
 * matches, and sends single windows a close request. The walk passes through windows that do not
 * match, so a program's window is also found inside a window manager's frame.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/ProcessWindowTree.h"

namespace harmolux::test
{
namespace
{
long pidOf (Display* display, Window window, Atom pidAtom)
{
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays -1 when the property is missing or not a single value, so such a window matches no
    // real process.
    long pid = -1;
    // Xlib hands out 32-bit properties as an array of longs, 8 bytes each on 64-bit Linux, so the
    // value is read as unsigned long.
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1)
        pid = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

void collect (Display* display, Window window, Atom pidAtom, long pid, std::vector<Window>& out)
{
    XWindowAttributes attributes;
    if (pidOf (display, window, pidAtom) == pid && XGetWindowAttributes (display, window, &attributes)
        && attributes.map_state == IsViewable)
        out.push_back (window);
    // Children come bottom to top, and a window is added before its children, which gives the
    // result its stacking order.
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &n))
    {
        for (unsigned int i = 0; i < n; ++i)
            collect (display, children[i], pidAtom, pid, out);
        if (children != nullptr)
            XFree (children);
    }
}
} // namespace

std::vector<Window> viewableWindowsOf (Display* display, long pid)
{
    std::vector<Window> windows;
    collect (display, DefaultRootWindow (display), XInternAtom (display, "_NET_WM_PID", False), pid, windows);
    return windows;
}

void sendCloseRequest (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent (display, window, False, NoEventMask, &event);
}
} // namespace harmolux::test
