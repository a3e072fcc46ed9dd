#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colour's red, green and blue multiplied by `gain`, but by no more than it takes to bring
    the brightest channel to full (so the hue is kept); the result's alpha is `alpha` clamped to
    0..1 (the colour's own alpha is ignored). Used by the analysis widgets and the piano roll. */
juce::Colour brightenColour (juce::uint32 argb, float gain, float alpha);
