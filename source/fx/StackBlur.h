#pragma once

#include <juce_graphics/juce_graphics.h>

/*  A fast blur for single-channel (alpha) images: the stack blur, whose triangular kernel of
    2r + 1 taps (weights 1, 2, .., r + 1, .., 2, 1) is close to a Gaussian of sigma ~ 0.41 r and
    costs the same per pixel for any radius. Used for glow and shadow masks. Pixels beyond the
    edges repeat the edge pixels. */

/** Largest radius stackBlur accepts; larger radii are clamped to it. */
constexpr int maxStackBlurRadius = 1024;

/** Blurs a block of 8-bit pixels in place (rows `lineStride` bytes apart, one byte per pixel).
    Radius 0 or less, or an empty block, leaves it untouched. */
void stackBlur (juce::uint8* pixels, int width, int height, int lineStride, int radius);

/** Blurs a SingleChannel image in place; other formats are left untouched. */
void stackBlur (juce::Image& singleChannelImage, int radius);
