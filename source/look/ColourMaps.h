#pragma once

#include <juce_core/juce_core.h>

/*  Colour maps turn a value 0..1 into a colour for heat displays, meters and pad intensities.
    The `vizColorMap` setting is an index into colourMapNames(). Lookups allocate nothing;
    widgets that need many build a table and rebuild it when the map, the theme or the accent's
    gradientStopHash() changes. */

enum ColourMapIndex
{
    colourMapAccent = 0,
    colourMapMagma = 1,
    colourMapViridis = 2,
    colourMapIce = 3,
    colourMapMono = 4,
    colourMapNeon = 5,
    numColourMaps = 6
};

/** "Accent", "Magma", "Viridis", "Ice", "Mono", "Neon", in index order. */
const juce::StringArray& colourMapNames();

/** The ARGB colour of map `index` at x; an unknown index behaves as the accent map. */
juce::uint32 colourMapColour (int index, float x);

/** The accent heat ramp (map 0): the theme's track colour rising to the effective accent at 0.6
    (taken along the accent paint at x, so a gradient accent changes hue along the scale), then
    to white at 1. */
juce::uint32 accentHeat (float x);
