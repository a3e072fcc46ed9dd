// Linux: the display connection is the X server socket among the event loop's registered
// descriptors; JUCE's own callback for it drains everything queued.
#include "editor/WindowEventPump.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
/** Whether the descriptor is a local socket connected to an X server (/tmp/.X11-unix/X<n>, also
    in the abstract namespace). */
bool isDisplayConnection (int fd)
{
    sockaddr_un address {};
    socklen_t length = sizeof (address);
    if (getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    const auto pathBytes = (size_t) length > offsetof (sockaddr_un, sun_path) ? (size_t) length - offsetof (sockaddr_un, sun_path) : 0;
    // An abstract address starts with a zero byte; search the bytes after it as well.
    static constexpr char marker[] = ".X11-unix/X";
    for (size_t i = 0; i + sizeof (marker) - 1 <= pathBytes; ++i)
        if (std::memcmp (address.sun_path + i, marker, sizeof (marker) - 1) == 0)
            return true;
    return false;
}

int findDisplayConnection()
{
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isDisplayConnection (fd))
            return fd;
    return -1;
}
} // namespace

void deliverQueuedWindowEvents()
{
    // The display connection stays for the program's life: checked again once a second (a
    // system call each), not on every frame.
    static int displayFd = -1;
    static int callsSinceCheck = 0;
    if (displayFd < 0 || ++callsSinceCheck >= 60)
    {
        callsSinceCheck = 0;
        if (displayFd < 0 || ! isDisplayConnection (displayFd))
            displayFd = findDisplayConnection();
    }
    if (displayFd >= 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (displayFd);
}

int displayConnectionFd() { return findDisplayConnection(); }
