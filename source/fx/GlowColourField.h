#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

class Bloom;

/** The colours of the elements under one glow (for example the lit cells of the chromatic
    strip). Built during a paint, handed to the element's Bloom with applyTo; the bloom then
    tints each point of the halo with a distance-weighted blend of the nearest elements'
    colours, so the halo changes colour smoothly between them. When all elements share one
    colour no function is installed and the glow is drawn in the owner's plain colour.

    The field also hashes everything that was added, so an unchanged picture is not rendered
    again by the bloom. */
class GlowColourField
{
public:
    /** One added element: a rectangle (w and h above 0) or a segment from p1 to p2 that counts
        as touched within `width` of its line. A rectangle has its centre as p1 and p2. */
    struct Source
    {
        float x = 0, y = 0, w = 0, h = 0;
        juce::Point<float> p1, p2;
        juce::uint32 colour1 = 0, colour2 = 0;
        float width = 0;
    };

    /** At most this many sources take part in a colour. */
    static constexpr size_t maxBlendedSources = 64;

    /** `radius` is the glow radius in logical pixels; colours give way to each other over
        0.15 of it. */
    explicit GlowColourField (float radius = 0.0f) : blendRadius (radius) {}

    void addRect (juce::Rectangle<float> rect, juce::uint32 argb);
    void addSegment (juce::Point<float> p1, juce::Point<float> p2, juce::uint32 colour1, juce::uint32 colour2, float width);

    /** Installs the colour function and the hash in the bloom when the field holds two or more
        colours, else removes the bloom's function. */
    void applyTo (Bloom& bloom) const;

    /** The opaque colour at a point. With a radius of 0 the nearest sources alone decide. */
    juce::Colour colourAt (juce::Point<float> p) const;

    bool hasSources() const noexcept { return ! sources.empty(); }
    bool isMultiColour() const noexcept { return multiColour; }
    /** RGB of the first colour added (alpha 0). */
    juce::uint32 firstColour() const noexcept { return firstRgb; }
    juce::uint64 hash() const noexcept { return hashValue; }
    const std::vector<Source>& getSources() const noexcept { return sources; }

    /** The colour of a set of sources at a point; the function a bloom calls. */
    static juce::Colour colourAt (const std::vector<Source>& sources, float radius, juce::Point<float> p);

private:
    void noteColour (juce::uint32 argb);
    void hashStep (juce::uint64 value);
    static juce::uint64 packPoint (float x, float y);

    float blendRadius;
    std::vector<Source> sources;
    juce::uint64 hashValue = 0x14650fb0739d0383ull;
    bool multiColour = false;
    bool firstSet = false;
    juce::uint32 firstRgb = 0;
};
