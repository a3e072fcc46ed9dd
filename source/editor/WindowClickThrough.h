#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Lets every click over a window of ours fall through to whatever lies below it, by giving the
    window an empty input area (the X11 shape extension). The handle is the peer's native window.
    Returns false where the desktop cannot do it. */
bool makeWindowClickThrough (void* nativeWindowHandle);

/** Asks the window manager to keep the window above ordinary windows (_NET_WM_STATE_ABOVE),
    set before the window is first shown. Done here rather than with JUCE's always-on-top flag:
    JUCE's Linux windows treat a window of ours with that flag as covering every other one of
    ours, so clicks falling through it would be dropped. */
bool keepWindowOnTop (void* nativeWindowHandle);

/** Limits where the window shows to the given rectangles, in the window's own pixels, through
    its bounding shape (an empty list shows nothing). Without a compositing manager the X server
    draws a see-through window opaque, so an overlay left unshaped would cover everything below it
    with its blank background. */
bool showWindowOnlyIn (void* nativeWindowHandle, const std::vector<juce::Rectangle<int>>& areas);
