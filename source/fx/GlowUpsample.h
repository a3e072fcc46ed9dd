#pragma once

#include <juce_graphics/juce_graphics.h>

/** Doubles a premultiplied ARGB image into `out` (exactly twice the size of `low`, both ARGB)
    with bilinear weights 3:1 between neighbouring pixel centres, edges repeated: each output
    channel is (sum of the four weighted neighbours + 8) / 16, rounded down. The half-resolution
    glow halo is scaled up by it. */
void upsampleGlowTwice (const juce::Image& low, juce::Image& out);

/** upsampleGlowTwice with the doubled image's top left at `at` in `out` (ARGB, any size): only
    the pixels that fall inside `out` are written, so a halo can go straight into a larger image
    and may reach past its edges. */
void upsampleGlowTwiceAt (const juce::Image& low, juce::Image& out, juce::Point<int> at);
