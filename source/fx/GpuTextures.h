#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/*  The small textures of the GPU batches, built on the CPU. Grey textures are stored as
    premultiplied white: the grey value in all four bytes of each 32-bit pixel. */

constexpr int spriteAtlasWidth = 256;
constexpr int spriteAtlasHeight = 64;

/** 64 rows of 256 coverage values 0..1 (row-major): the four sprite shapes dot, ring, streak
    and star side by side, shape k in columns 64k .. 64k + 63. */
std::vector<float> buildSpriteAtlas();

/** The grey value of a coverage 0..1 (clamped): the nearest integer to 255 x value in all four
    bytes. */
juce::uint32 greyPixel (float value);

constexpr int edgeRampWidth = 12;
constexpr int edgeRampHeight = 256;

/** The 12 x 256 quad edge ramp texture: columns 0..3 value 1, 4..7 rising (row + 0.5) / 256,
    8..11 falling 1 - (row + 0.5) / 256. A quad of ramp kind k samples columns 4k + 1 .. 4k + 3,
    so linear filtering never mixes the groups. */
std::vector<juce::uint32> buildEdgeRamp();

/** The edge-fade mask of w x h pixels: 0 on the outermost ring, rising with a smoothstep to
    255 at F = max(feather, 1) pixels from every edge. */
std::vector<juce::uint32> buildEdgeMask (int width, int height, float feather);

/** True when two feathers build the same edge mask, so a cached one can be kept. */
bool sameFeather (float a, float b);

constexpr int dotTextureSize = 128;

/** 128 samples of the coverage of one pixel by the span from 1 to s + 1 across a dot quad
    s + 2 pixels wide, with the faint fringe removed. */
std::array<float, dotTextureSize> dotProfile (float dotSize);

/** The 128 x 128 dot texture for a dot size: the profile times itself (a separable soft
    square). */
std::vector<juce::uint32> buildDotTexture (float dotSize);
