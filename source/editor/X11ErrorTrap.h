#pragma once

// The Xlib side of the display connection's error guard (X11ErrorGuard.h); kept apart because
// Xlib's headers clash with JUCE's names.

namespace harmolux::x11
{
/** Told of each ignored error: its code, the request's major code, the resource and how many
    errors were ignored so far. Runs on the thread that made the failed request. */
using IgnoredErrorNote = void (*) (int errorCode, int requestCode, unsigned long resource, unsigned long count);

/** Installs the process-wide handler once (chaining to the one it replaces) and makes errors
    on the connection with this descriptor ignored. */
void ignoreErrorsOnConnection (int connectionFd, IgnoredErrorNote note);

/** Errors on no connection are ignored any more; the handler before ours is put back when
    nobody has installed one over ours meanwhile (it then keeps passing every error on). */
void stopIgnoringErrors();

unsigned long ignoredErrorCount();
} // namespace harmolux::x11
