// The X11 side of dragging files out: the Xdnd action list on the source window. A drop target
// picks its action from that list (a file manager picks a move when the file is on the same
// disk), and JUCE's drag drops only when the target answers with a copy.

#include "services/FileDragOut.h"

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace harmolux
{
bool offerOnlyCopyWhenDragging (void* nativeWindowHandle)
{
    if (nativeWindowHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle);
    Atom copy = XInternAtom (display, "XdndActionCopy", False);
    XChangeProperty (display, window, XInternAtom (display, "XdndActionList", False), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (&copy), 1);
    // Done before the drag's first message reaches a target, which reads the list then.
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace harmolux
