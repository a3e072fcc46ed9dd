// Test tool: asks the top-level windows of a process to close, the way a window manager's close
// button does (WM_DELETE_WINDOW), or with --exists tells whether such a window is mapped yet, or
// with --move moves them to a spot of the screen as a user dragging them would.
// With --prepare it interns the window-manager atoms that a bare Xvfb lacks (JUCE only looks them
// up, so without them it would ignore the close request).
//   harmolux_close_window [--exists] PID | --move PID X Y | --prepare

#include "support/PreparedAtoms.h"

#include <X11/Xlib.h>

#include "support/ProcessWindowTree.h"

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
    const auto windows = harmolux::test::viewableWindowsOf (display, pid);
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

    for (auto w : windows)
        harmolux::test::sendCloseRequest (display, w);
    XFlush (display);
    XCloseDisplay (display);
    return 0;
}
