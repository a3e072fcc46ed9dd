#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One picture of a window as the capture users see it: the top-level component drawn with its
    transparency into a premultiplied ARGB image at the window's physical size. */
struct WindowSnapshot
{
    juce::Image image; // invalid when there was nothing to draw
    double scale = 1.0; // physical pixels per logical pixel
};

/** The scale of the window: its desktop scale times the display's. */
double windowScale (juce::Component& topLevel);

/** The physical size of the window at that scale (0 x 0 when it has none). */
juce::Rectangle<int> windowPhysicalBounds (juce::Component& topLevel);

/** Draws the window now. Message thread only. */
WindowSnapshot snapshotWindow (juce::Component& topLevel);

/** The same into an image kept between frames (made again only when the size changes), which
    spares a frame the allocation and first touch of a fresh image. The snapshot shares it. */
WindowSnapshot snapshotWindow (juce::Component& topLevel, juce::Image& reused);
