// An empty input shape: the X server then hands pointer events to the window below, which is
// what a see-through overlay needs (JUCE's windowIgnoresMouseClicks only stops the overlay from
// listening, so a click would otherwise go to the desktop's root instead).

#include "editor/WindowClickThrough.h"

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

bool makeWindowClickThrough (void* nativeWindowHandle)
{
    if (nativeWindowHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0;
    const bool shaped = XShapeQueryExtension (display, &eventBase, &errorBase) != 0;
    if (shaped)
    {
        const auto window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle);
        XShapeCombineRectangles (display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return shaped;
}

bool keepWindowOnTop (void* nativeWindowHandle)
{
    if (nativeWindowHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle);
    Atom above = XInternAtom (display, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (&above), 1);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

bool showWindowOnlyIn (void* nativeWindowHandle, const std::vector<juce::Rectangle<int>>& areas)
{
    if (nativeWindowHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0;
    const bool shaped = XShapeQueryExtension (display, &eventBase, &errorBase) != 0;
    if (shaped)
    {
        std::vector<XRectangle> rectangles;
        for (const auto& a : areas)
            if (! a.isEmpty())
                rectangles.push_back ({ (short) a.getX(), (short) a.getY(), (unsigned short) a.getWidth(),
                                        (unsigned short) a.getHeight() });
        const auto window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle);
        XShapeCombineRectangles (display, window, ShapeBounding, 0, 0, rectangles.data(), (int) rectangles.size(),
                                 ShapeSet, Unsorted);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return shaped;
}
