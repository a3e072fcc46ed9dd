/*
 * Computes on the CPU the small pictures that sprite, meter and glow drawing sample: the shape
 * atlas, the edge ramp, the edge-fade mask and the dot texture. Each builder depends only on its
 * arguments and constants, so the same input gives the same pixels and the caller may cache them.
 * The atlas stays in floats; the others are packed as 32-bit pixels with one value in all four
 * channels.
 */
#include "fx/GpuTextures.h"

#include <cmath>
#include <limits>

namespace
{
float clamp01 (double v)
{
    return (float) juce::jlimit (0.0, 1.0, v);
}
} // namespace

// Equal channels make premultiplied white at that opacity: 0.5 gives 0x80808080, and values
// outside 0 to 1 are clamped first.
juce::uint32 greyPixel (float value)
{
    const auto g = (juce::uint32) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, value));
    return (g << 24) | (g << 16) | (g << 8) | g;
}

// Four 64 x 64 cells lie side by side in the order of SpriteShape (dot, ring, streak, star), so a
// change of order here must be made there too.
std::vector<float> buildSpriteAtlas()
{
    std::vector<float> atlas ((size_t) (spriteAtlasWidth * spriteAtlasHeight));
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
        {
            const double u = (i + 0.5) / 64.0 * 2.0 - 1.0;
            const double v = (j + 0.5) / 64.0 * 2.0 - 1.0;
            const double r = std::sqrt (u * u + v * v);
            // 1 up to radius 0.75, then falling to 0 at radius 1, so the round shapes end before
            // the corners of their cell.
            const double edge = juce::jlimit (0.0, 1.0, 4.0 * (1.0 - r));

            const double dot = (0.5 * std::exp (-40.0 * r * r) + std::exp (-5.0 * r * r)) * edge;
            // The ring is brightest near radius 0.8; 0.09 further in or out its Gaussian term has
            // dropped to 0.37.
            const double ringDistance = (r - 0.8) / 0.09;
            const double ring = (0.08 * std::exp (-3.0 * r * r) + std::exp (-ringDistance * ringDistance)) * edge;
            // Brighter at the leading (positive u) end, no round edge.
            const double streak = ((0.5 * u + 0.5) * 0.55 + 0.45) * juce::jlimit (0.0, 1.0, 3.0 * (1.0 - std::abs (u)))
                                  * std::exp (-9.0 * v * v);
            const double star = (std::exp (-3.2 * std::abs (u)) * std::exp (-220.0 * v * v)
                                 + std::exp (-3.2 * std::abs (v)) * std::exp (-220.0 * u * u) + std::exp (-30.0 * r * r))
                                * edge;

            auto* row = atlas.data() + (size_t) (j * spriteAtlasWidth);
            row[i] = clamp01 (dot);
            row[64 + i] = clamp01 (ring);
            row[128 + i] = clamp01 (streak);
            row[192 + i] = clamp01 (star);
        }
    return atlas;
}

std::vector<juce::uint32> buildEdgeRamp()
{
    std::vector<juce::uint32> ramp ((size_t) (edgeRampWidth * edgeRampHeight));
    for (int row = 0; row < edgeRampHeight; ++row)
    {
        // Taken at the row's centre, so neither ramp quite reaches 0 or 1.
        const float up = ((float) row + 0.5f) / (float) edgeRampHeight;
        for (int column = 0; column < edgeRampWidth; ++column)
        {
            const float value = column < 4 ? 1.0f : column < 8 ? up : 1.0f - up;
            ramp[(size_t) (row * edgeRampWidth + column)] = greyPixel (value);
        }
    }
    return ramp;
}

bool sameFeather (float a, float b)
{
    // The tolerance is relative, so only values about a rounding step apart match; the initial -1
    // of an unbuilt mask matches no positive feather.
    return std::abs (a - b) <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

std::vector<juce::uint32> buildEdgeMask (int width, int height, float feather)
{
    if (width < 1 || height < 1)
        return {};
    const double f = juce::jmax ((double) feather, 1.0);
    std::vector<juce::uint32> mask ((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
    {
        const double ty = juce::jmin (juce::jmin (y, height - 1 - y) / f, 1.0);
        for (int x = 0; x < width; ++x)
        {
            const double tx = juce::jmin (juce::jmin (x, width - 1 - x) / f, 1.0);
            // The nearer border decides, and the smoothstep below eases both ends. With feather
            // 30, a pixel 15 from the nearest border has t = 0.5 and gets 128; border pixels get
            // 0.
            const double t = juce::jmin (tx, ty);
            const auto g = (juce::uint32) juce::roundToInt (255.0 * t * t * (3.0 - 2.0 * t));
            mask[(size_t) y * (size_t) width + (size_t) x] = (g << 24) | (g << 16) | (g << 8) | g;
        }
    }
    return mask;
}

std::array<float, dotTextureSize> dotProfile (float dotSize)
{
    std::array<float, dotTextureSize> p {};
    const double s = dotSize;
    const double e = juce::jmax ((s + 2.0) * 1.1 / dotTextureSize, 0.02);
    for (int i = 0; i < dotTextureSize; ++i)
    {
        const double l = (i + 0.5) / dotTextureSize * (s + 2.0);
        // The texture spans the dot plus a 1 pixel margin on each side, and cover is the overlap
        // of a 1 pixel window at l with the dot's extent. For size 3 that is 0.5 at l = 1 and 1 at
        // l = 2.5.
        double cover = juce::jmin (s + 1.0, l + 0.5) - juce::jmax (1.0, l - 0.5);
        cover = juce::jlimit (0.0, 1.0, cover);
        p[(size_t) i] = (float) juce::jmax ((cover - e) / (1.0 - e), 0.0);
    }
    return p;
}

// The product of the two profiles makes a soft-edged square: where both are 0.5, the corner gets
// 0.25.
std::vector<juce::uint32> buildDotTexture (float dotSize)
{
    const auto p = dotProfile (dotSize);
    std::vector<juce::uint32> texture ((size_t) (dotTextureSize * dotTextureSize));
    for (int j = 0; j < dotTextureSize; ++j)
        for (int i = 0; i < dotTextureSize; ++i)
            texture[(size_t) (j * dotTextureSize + i)] = greyPixel (p[(size_t) i] * p[(size_t) j]);
    return texture;
}
