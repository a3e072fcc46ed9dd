#pragma once

// The X server that all test processes share is a bare one: no window manager, and nothing
// that a desktop session would have set up. These calls make a test process behave on it as
// the program does on a desktop. Both do nothing when libX11 or the display is missing.

namespace harmolux::test
{
/** Interns the window-manager atoms that a window manager would have created. JUCE only looks
    some of them up (WM_PROTOCOLS among them) and then sets properties with them; on a fresh
    server the lookup gives 0 and the first window a test process opens draws a BadAtom error
    that ends the process, unless some earlier client happened to create the atom. The
    connection that creates them stays open until the process ends, so a server that resets
    when its last client leaves keeps them. */
void prepareWindowManagerAtoms();

/** Lets this test process survive X errors about windows that vanished under it.

    JUCE's window code asks the server about windows it does not own (the one holding the
    keyboard focus, the parents of its own windows). When another test process closes such a
    window between two of those requests, the server answers BadWindow, and Xlib's default
    handler ends the process. The standalone program runs with JUCE's handler, which ignores X
    errors; a test process has no JUCE application, so it gets this one instead: a BadWindow is
    logged to stderr and ignored, every other error still ends the process through the handler
    that was there before. */
void tolerateVanishedWindows();
} // namespace harmolux::test
