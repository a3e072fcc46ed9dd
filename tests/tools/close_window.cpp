// Test tool: asks the top-level windows of a process to close, the way a window manager's close
// button does (WM_DELETE_WINDOW), or with --exists tells whether such a window is mapped yet, or
// with --move moves them to a spot of the screen as a user dragging them would.
// With --prepare it interns the window-manager atoms that a bare Xvfb lacks (JUCE only looks them
// up, so without them it would ignore the close request).
//   harmolux_close_window [--exists] PID | --move PID X Y | --prepare

#include "support/PreparedAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The walk over the window tree races with other processes on the same display: a window listed
// a moment ago may be gone when its properties are read. Xlib's default handler would end this
// tool for that BadWindow; such a window is simply skipped (the failed call reports nothing).
XErrorHandler previousHandler = nullptr;

int skipVanishedWindows (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
        return 0;
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}

long windowPid (Display* display, Window window, Atom pidAtom)
{
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && count == 1)
        pid = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

void collect (Display* display, Window window, Atom pidAtom, long pid, std::vector<Window>& out)
{
    if (windowPid (display, window, pidAtom) == pid)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) && attributes.map_state == IsViewable)
            out.push_back (window);
    }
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

int main (int argc, char** argv)
{
    previousHandler = XSetErrorHandler (skipVanishedWindows);

    if (argc == 2 && std::strcmp (argv[1], "--prepare") == 0)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return 2;
        for (const char* name : harmolux::test::preparedAtomNames)
            XInternAtom (display, name, False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const bool onlyCheck = argc == 3 && std::strcmp (argv[1], "--exists") == 0;
    const bool move = argc == 5 && std::strcmp (argv[1], "--move") == 0;
    if (argc != 2 && ! onlyCheck && ! move)
    {
        std::fprintf (stderr, "usage: %s [--exists] PID | --move PID X Y\n", argv[0]);
        return 2;
    }
    const long pid = std::atol (argv[move ? 2 : argc - 1]);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 2;
    }
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    std::vector<Window> windows;
    collect (display, DefaultRootWindow (display), pidAtom, pid, windows);
    if (onlyCheck || windows.empty())
    {
        XCloseDisplay (display);
        return windows.empty() ? 1 : 0;
    }

    if (move)
    {
        for (auto w : windows)
            XMoveWindow (display, w, std::atoi (argv[3]), std::atoi (argv[4]));
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    for (auto w : windows)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, w, False, NoEventMask, &event);
    }
    XFlush (display);
    XCloseDisplay (display);
    return 0;
}
