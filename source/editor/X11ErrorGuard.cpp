// The display connection's error guard: which connection is ours, and what is logged.

#include "editor/X11ErrorGuard.h"

#include "editor/WindowEventPump.h"
#include "editor/X11ErrorTrap.h"
#include "engine/Log.h"
#include "engine/ModulePin.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void logIgnoredError (int errorCode, int requestCode, unsigned long resource, unsigned long count)
{
    // A busy desktop can raise one at every focus change: the first few, then a count.
    if (count > 3 && count % 1000 != 0)
        return;
    logMessage ("X error " + juce::String (errorCode) + " (request " + juce::String (requestCode) + ", resource 0x"
                + juce::String::toHexString ((juce::int64) resource) + ") on our display connection ignored, "
                + juce::String ((juce::int64) count) + " so far");
}

/** Forgets the connection when JUCE shuts its windowing down. Made after JUCE's window system,
    so deleted before it closes the connection: a later connection that reuses the descriptor
    (the host's) is never taken for ours. */
struct ConnectionWatch : juce::DeletedAtShutdown
{
    ~ConnectionWatch() override
    {
        harmolux::x11::stopIgnoringErrors();
        instance = nullptr;
    }
    static inline ConnectionWatch* instance = nullptr;
};
} // namespace

namespace harmolux
{
void guardOwnDisplayConnection()
{
    // Asking for the displays opens JUCE's connection when nothing has yet.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    const int fd = displayConnectionFd();
    if (fd < 0)
        return;
    // Xlib may call the handler as long as the process lives: its code stays mapped.
    pinModule();
    x11::ignoreErrorsOnConnection (fd, logIgnoredError);
    if (ConnectionWatch::instance == nullptr)
        ConnectionWatch::instance = new ConnectionWatch();
}

unsigned long ignoredDisplayErrors() { return x11::ignoredErrorCount(); }
} // namespace harmolux
