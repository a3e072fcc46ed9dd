#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>

/** A soft drop shadow of a filled path, for the keyboard's black keys and its Grand shadow
    layers. The blurred mask of each distinct shape is kept, so the many black keys of a keyboard
    (copies of a few shapes at whole-pixel positions) blur once and afterwards only blit. */
class KeyShadow
{
public:
    juce::Colour colour { juce::Colours::black };
    int radius = 7;
    juce::Point<int> offset { 0, 2 };

    /** Draws the shadow of the path: its shape blurred by the radius, moved by the offset,
        in the colour; rendered at the context's physical pixel scale. */
    void render (juce::Graphics& g, const juce::Path& path);

    /** The same without keeping the mask (for layers that are themselves cached). */
    static void renderOnce (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset);

    void clear() { masks.clear(); }
    size_t cachedShapes() const noexcept { return masks.size(); }

private:
    struct Mask
    {
        juce::Image image;  // single channel, in physical pixels
        int padding = 0;    // physical pixels around the shape
        juce::Image tinted; // the mask in the shadow's colour
        juce::Colour tint;
    };
    static Mask makeMask (const juce::Path& shapeAtOrigin, int radius, float scale);
    static void drawMask (juce::Graphics& g, const Mask& mask, juce::Point<float> origin, juce::Colour colour, float scale);
    static void drawTinted (juce::Graphics& g, Mask& mask, juce::Point<float> origin, juce::Colour colour, float scale);
    std::map<uint64_t, Mask> masks;
};
