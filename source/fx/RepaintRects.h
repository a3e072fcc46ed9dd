#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The pixels two repaint rectangles may take in beyond their own to be joined: a few thousand
    pixels cost about what one more rectangle does. */
constexpr juce::int64 repaintJoinSlack = 2048;

/** Joins rectangles whose union costs little more than they do apart. Every rectangle a window
    repaints costs about as much as a few thousand of its pixels (the repaint region's merging,
    each paint's pass over its clip, and a request and a reply to the window system), so many
    small neighbours are cheaper repainted as their union. A pair is joined when its union takes
    in at most `slack` pixels beyond the two; joining goes on while it finds pairs, a few passes
    at most. Every pixel of the rectangles given stays covered. */
void joinNearbyRectangles (std::vector<juce::Rectangle<int>>& rectangles, juce::int64 slack);
