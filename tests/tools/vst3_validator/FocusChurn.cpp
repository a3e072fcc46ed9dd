// The validator's "other client" (a child process of its own): with the pointer over the
// editor, it gives the keyboard focus to a window of its own and closes that window again, over
// and over, as other programs on a shared desktop do. Every focus change reaches the editor's
// windows as focus events while the window named in them may already be gone. Kept apart from
// the other checks' files: Xlib's headers clash with JUCE's names.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>

namespace
{
// This child's own windows are the only ones it names; an error can only be a race of its own
// making (a focus given to a window the server has not mapped yet): it is not what is checked.
int ignoreOwnErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

namespace validator
{
int runFocusChurn (int pointerX, int pointerY, int milliseconds)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 2;
    XSetErrorHandler (ignoreOwnErrors);
    const Window root = DefaultRootWindow (display);
    XWarpPointer (display, None, root, 0, 0, 0, 0, pointerX, pointerY);
    XSync (display, False);

    long changes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        // Away from the pointer, so the editor keeps it.
        const Window window = XCreateSimpleWindow (display, root, 0, 0, 40, 40, 0, 0, 0);
        const Window child = XCreateSimpleWindow (display, window, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow (display, child);
        XMapWindow (display, window);
        XSync (display, False);
        XSetInputFocus (display, child, RevertToParent, CurrentTime);
        XSync (display, False);
        XDestroyWindow (display, window);
        XSync (display, False);
        ++changes;
    }
    XCloseDisplay (display);
    std::printf ("%ld\n", changes);
    return 0;
}
} // namespace validator
