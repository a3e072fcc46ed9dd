#pragma once

#include "fx/EffectRequests.h"

#include <juce_graphics/juce_graphics.h>

/*  The particle requests of the circle of fifths: a burst from a node when its pitch class is
    struck, and in the beam-like styles (5 and up) a stream along each link of the chord. */

/** A burst from a node (origin in widget pixels) for particle style 0..9. */
ParticleEmitter circleNoteBurst (juce::Point<float> origin, juce::uint32 colour, float nodeRadius, bool isRoot,
                                 int particleStyle);

/** A stream that travels from node A's rim to node B's rim; origin on A's rim in widget pixels. */
ParticleEmitter circleChordLink (juce::Point<float> rimOrigin, juce::Point<float> rimToRim, juce::uint32 colour,
                                 float radiusA);
