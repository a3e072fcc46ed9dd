// The overlay window's X11 side. An empty input shape makes the X server hand pointer events to
// the window below, which is what a see-through overlay needs (JUCE's windowIgnoresMouseClicks
// only stops the overlay from listening, so a click would otherwise go to the desktop's root
// instead); a bounding shape limits where the window shows at all.

#include "editor/WindowClickThrough.h"

#include <cstdint>
#include <functional>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

namespace
{
/** Runs `change` on the window over a connection of its own, then waits until the server has
    done it. False when there is no window, no display or (with `needsShape`) no shape extension. */
bool changeOverlayWindow (void* nativeWindowHandle, bool needsShape, const std::function<void (Display*, Window)>& change)
{
    if (nativeWindowHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0;
    const bool possible = ! needsShape || XShapeQueryExtension (display, &eventBase, &errorBase) != 0;
    if (possible)
    {
        change (display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle));
        XSync (display, False);
    }
    XCloseDisplay (display);
    return possible;
}
} // namespace

bool makeWindowClickThrough (void* nativeWindowHandle)
{
    return changeOverlayWindow (nativeWindowHandle, true, [] (Display* display, Window window)
    {
        XShapeCombineRectangles (display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    });
}

bool keepWindowOnTop (void* nativeWindowHandle)
{
    return changeOverlayWindow (nativeWindowHandle, false, [] (Display* display, Window window)
    {
        Atom above = XInternAtom (display, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (&above), 1);
    });
}

bool showWindowOnlyIn (void* nativeWindowHandle, const std::vector<juce::Rectangle<int>>& areas)
{
    std::vector<XRectangle> rectangles;
    for (const auto& a : areas)
        if (! a.isEmpty())
            rectangles.push_back ({ (short) a.getX(), (short) a.getY(), (unsigned short) a.getWidth(), (unsigned short) a.getHeight() });
    return changeOverlayWindow (nativeWindowHandle, true, [&rectangles] (Display* display, Window window)
    {
        XShapeCombineRectangles (display, window, ShapeBounding, 0, 0, rectangles.data(), (int) rectangles.size(), ShapeSet,
                                 Unsorted);
    });
}
