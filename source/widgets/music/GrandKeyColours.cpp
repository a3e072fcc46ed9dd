/*
 * Supplies palettes for black keys and a noise tile for their surface. Unlit keys have a fixed
 * palette, lit keys one derived from a single colour, and a blend moves between two palettes. The
 * tile is generated on first request and then shared by reference.
 */
#include "widgets/music/GrandKeyColours.h"

#include <cmath>
#include <cstdint>

GrandBlackColours grandBlackColours()
{
    GrandBlackColours c;
    c.topUpper = juce::Colour (0xFF1B1B1C);
    c.topLower = juce::Colour (0xFF262627);
    c.sideDark = juce::Colour (0xFF09090A);
    c.sideLight = juce::Colour (0xFF39393B);
    c.frontUpper = juce::Colour (0xFF4A4A4C);
    c.frontLower = juce::Colour (0xFF2B2B2D);
    c.grain = 0.035f;
    return c;
}

GrandBlackColours deriveBlackColours (juce::Colour c)
{
    const float h = c.getHue(), sat = c.getSaturation(), br = c.getBrightness();
    GrandBlackColours d;
    // Only brightness falls; hue and saturation stay. This shade and sideDark are made opaque,
    // while topLower keeps the alpha of c.
    d.topUpper = juce::Colour (h, sat, juce::jmin (0.8f * br, 1.0f), 1.0f);
    d.topLower = c;
    d.sideDark = juce::Colour (h, sat, juce::jmin (0.54f * br, 1.0f), 1.0f);
    d.sideLight = c.interpolatedWith (juce::Colours::white, 0.16f);
    d.frontUpper = c.interpolatedWith (juce::Colours::white, 0.24f);
    d.frontLower = c.interpolatedWith (juce::Colours::white, 0.05f);
    d.grain = 0.028f;
    return d;
}

GrandBlackColours mixBlackColours (const GrandBlackColours& a, const GrandBlackColours& b, float t)
{
    // Copying a first is what carries its grain over, as the lines below replace only the colours.
    GrandBlackColours m = a;
    m.topUpper = a.topUpper.interpolatedWith (b.topUpper, t);
    m.topLower = a.topLower.interpolatedWith (b.topLower, t);
    m.sideDark = a.sideDark.interpolatedWith (b.sideDark, t);
    m.sideLight = a.sideLight.interpolatedWith (b.sideLight, t);
    m.frontUpper = a.frontUpper.interpolatedWith (b.frontUpper, t);
    m.frontLower = a.frontLower.interpolatedWith (b.frontLower, t);
    return m;
}

namespace
{
juce::Image makeGrainTexture()
{
    // Left uncleared because the loops write each pixel.
    juce::Image image (juce::Image::ARGB, 128, 128, false);
    uint64_t state = 24301;
    const uint64_t mask48 = (uint64_t { 1 } << 48) - 1;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            // The product may wrap at 64 bits without harm, since the mask keeps only the low 48
            // bits.
            state = (state * 25214903917ull + 11ull) & mask48;
            const double u = juce::jmin ((double) (state >> 16) / 4294967296.0, 0.9999999);
            const double v = 2.0 * u - 1.0;
            // For example u = 0.1 gives v = -0.8, so a black pixel with alpha 204.
            const auto alpha = (juce::uint8) juce::roundToInt (std::abs (v) * 255.0);
            const auto grey = (juce::uint8) (v > 0.0 ? 255 : 0);
            // setPixelAt takes an unpremultiplied colour and stores it premultiplied.
            image.setPixelAt (x, y, juce::Colour (grey, grey, grey, alpha));
        }
    return image;
}
} // namespace

const juce::Image& keyGrainTexture()
{
    static const juce::Image texture = makeGrainTexture();
    return texture;
}
