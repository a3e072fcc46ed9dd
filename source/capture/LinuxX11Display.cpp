// Xlib's headers stay out of every file that includes JUCE: their macros (None, Status, ...)
// clash with JUCE's names.

#include "capture/X11Display.h"

#include <X11/Xlib.h>

bool x11DisplayReachable()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}
