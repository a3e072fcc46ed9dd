#pragma once

// Plain Xlib, for the tests' own connections and the window-closing tool: include it after
// <X11/Xlib.h>, apart from JUCE's headers (Xlib's macros clash with them).

#include <vector>

namespace harmolux::test
{
/** The viewable windows that name the process as theirs (_NET_WM_PID), anywhere in the window
    tree, in stacking order. The walk races with the programs on the display: a window gone
    before its properties are read must be skipped by the caller's error handler. */
std::vector<Window> viewableWindowsOf (Display* display, long pid);

/** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW). The
    request waits in the connection's buffer until the caller flushes it. */
void sendCloseRequest (Display* display, Window window);
} // namespace harmolux::test
