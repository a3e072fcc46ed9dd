/*
 * Fills particle requests for a ring of notes from fixed presets, copying the caller's position,
 * colour and radius unchanged, so origins must arrive already in the coordinates the particles
 * use.
 */
#include "widgets/music/CircleOfFifthsEmitters.h"

ParticleEmitter circleNoteBurst (juce::Point<float> origin, juce::uint32 colour, float nodeRadius, bool isRoot,
                                 int particleStyle)
{
    ParticleEmitter e;
    e.x = origin.x;
    e.y = origin.y;
    e.colour = colour;
    e.size = nodeRadius;
    e.angle = -juce::MathConstants<float>::halfPi;
    e.growth = 1.0f;
    e.intensity = 1.0f;

    // Styles 5 and up ask for a single particle and ignore isRoot, so a root differs here only by
    // the radius passed in.
    if (particleStyle >= 5)
    {
        e.spread = 0.45f;
        e.count = 1;
        e.speed = 1.0f;
        e.gravity = 1.0f;
        e.life = 0.5f;
        e.sizeFactor = 2.6f;
        e.single = true;
    }
    else if (particleStyle == 3)
    {
        e.spread = juce::MathConstants<float>::pi;
        // The root throws twice as many particles as another note, 16 against 8.
        e.count = isRoot ? 16 : 8;
        e.speed = 0.6f;
        e.gravity = 0.15f;
        e.life = 0.8f;
        e.sizeFactor = 1.0f;
        e.children = isRoot ? 7 : 4;
    }
    else
    {
        e.spread = juce::MathConstants<float>::pi;
        e.count = isRoot ? 28 : 14;
        e.speed = isRoot ? 0.75f : 0.6f;
        e.gravity = 0.0f;
        e.life = 0.8f;
        e.sizeFactor = 1.0f;
    }
    return e;
}

ParticleEmitter circleChordLink (juce::Point<float> rimOrigin, juce::Point<float> rimToRim, juce::uint32 colour,
                                 float radiusA)
{
    ParticleEmitter e;
    e.x = rimOrigin.x;
    e.y = rimOrigin.y;
    // A displacement rather than an end point: rims at (10, 20) and (40, 20) give (30, 0).
    e.dx = rimToRim.x;
    e.dy = rimToRim.y;
    e.colour = colour;
    e.size = radiusA;
    e.travel = 1;
    e.angle = -juce::MathConstants<float>::halfPi;
    e.spread = 0.45f;
    e.count = 1;
    e.speed = 1.0f;
    e.gravity = 1.0f;
    e.life = 1.1f;
    e.sizeFactor = 1.4f;
    e.growth = 1.0f;
    e.rate = 9.0f;
    e.intensity = 1.0f;
    return e;
}
