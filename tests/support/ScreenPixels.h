#pragma once

#include <juce_graphics/juce_graphics.h>

namespace harmolux::test
{
/** What the X server shows in this screen rectangle (what a person sees there), as an opaque
    picture; an invalid image when the display cannot be opened. */
juce::Image screenPixels (juce::Rectangle<int> area);
} // namespace harmolux::test
