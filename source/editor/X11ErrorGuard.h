#pragma once

// X errors on this module's own display connection, made survivable.
//
// JUCE's window code sends requests about windows it does not own: on each focus event its
// windows ask for the window holding the keyboard focus and then walk that window's parents
// (XQueryTree). When another client closes that window between the two requests, the server
// answers BadWindow. JUCE expects such errors to be ignored, and installs a handler that does
// so, but only in a standalone program. Loaded as a plug-in, our JUCE sends the same requests
// under the host's handler, and a host with none (Xlib's default ends the process) dies of
// another program's window closing at the wrong moment.

namespace harmolux
{
/** Ignores X errors raised on the display connection this module's JUCE uses, logging the
    first few and then every thousandth; errors on any other connection (the host's) go on to
    the handler that was there before, so the host keeps its own rules. Stays until this
    module's JUCE closes its display connection. Call on the message thread once the display is
    open (a plug-in editor's constructor); calling it again only refreshes the connection. Does
    nothing without a display. */
void guardOwnDisplayConnection();

/** The number of X errors the guard has ignored in this module so far. */
unsigned long ignoredDisplayErrors();
} // namespace harmolux
