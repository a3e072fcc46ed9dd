#pragma once

namespace harmolux::test
{
/** Lets this test process survive X errors about windows that vanished under it.

    All test processes share one X server, and JUCE's window code asks the server about windows it
    does not own (the one holding the keyboard focus, the parents of its own windows). When another
    test process closes such a window between two of those requests, the server answers BadWindow,
    and Xlib's default handler ends the process. The standalone program runs with JUCE's handler,
    which ignores X errors; a test process has no JUCE application, so it gets this one instead:
    a BadWindow is logged to stderr and ignored, every other error still ends the process through
    the handler that was there before. Does nothing when libX11 cannot be loaded. */
void tolerateVanishedWindows();
} // namespace harmolux::test
