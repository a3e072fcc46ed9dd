// The process-wide X error handler behind the display connection's error guard.

#include "editor/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>

namespace
{
std::atomic<int> ownConnection { -1 };
std::atomic<harmolux::x11::IgnoredErrorNote> noteIgnored { nullptr };
std::atomic<unsigned long> ignored { 0 };
XErrorHandler previousHandler = nullptr;
bool installed = false;

int onXError (Display* display, XErrorEvent* event)
{
    // Xlib hands over the connection the error came on; its descriptor tells ours from the
    // host's without a request (a handler must not make one).
    if (display != nullptr && ConnectionNumber (display) == ownConnection.load())
    {
        const auto count = ++ignored;
        if (auto note = noteIgnored.load())
            note (event->error_code, event->request_code, event->resourceid, count);
        return 0;
    }
    // XSetErrorHandler reports Xlib's default handler rather than null, so this is never empty
    // once installed; the default prints the error and ends the process, as it did before us.
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}
} // namespace

namespace harmolux::x11
{
void ignoreErrorsOnConnection (int connectionFd, IgnoredErrorNote note)
{
    noteIgnored = note;
    ownConnection = connectionFd;
    if (installed)
        return;
    const auto before = XSetErrorHandler (onXError);
    previousHandler = before != onXError ? before : previousHandler;
    installed = true;
}

void stopIgnoringErrors()
{
    ownConnection = -1;
    if (! installed)
        return;
    // Xlib has no way to read the handler without setting one: put the previous one back, and
    // if ours was not the one in place (someone chained over it), put theirs back instead and
    // stay installed, passing everything on.
    const auto current = XSetErrorHandler (previousHandler);
    if (current != onXError)
        XSetErrorHandler (current);
    else
        installed = false;
}

unsigned long ignoredErrorCount() { return ignored.load(); }
} // namespace harmolux::x11
