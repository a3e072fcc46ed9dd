#pragma once

// An Xlib connection of the test's own to the X server a standalone program under test draws on:
// its windows as the server sees them, and real clicks through the XTest extension. Kept apart
// from JUCE code, whose names clash with Xlib's macros.

#include "support/XTestConnection.h"

#include <string>
#include <vector>

namespace harmolux::test
{
struct ProgramWindow
{
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0; // on the screen

    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

class ProgramWindows : public XTestConnection
{
public:
    /** Connects to the display (":N") and interns the window-manager atoms a bare Xvfb lacks
        (JUCE only looks them up, and without _NET_WM_PID its windows would not name their
        process). */
    explicit ProgramWindows (const std::string& displayName);

    /** The mapped windows of that process, anywhere in the window tree, in stacking order. */
    std::vector<ProgramWindow> of (int pid);

    /** Moves the pointer there, presses and releases the left button, and waits until the server
        has handled it. */
    void clickAt (int x, int y);

    /** Gives the window the input focus (what a window manager does for a window clicked on; a
        JUCE program counts itself in front only then), and waits for the server. */
    void focus (unsigned long window);

    /** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW). */
    void askToClose (unsigned long window);
};
} // namespace harmolux::test
