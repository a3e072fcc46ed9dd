#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Doubles a premultiplied ARGB image into `out` (exactly twice the size of `low`, both ARGB)
    with bilinear weights 3:1 between neighbouring pixel centres, edges repeated: each output
    channel is (sum of the four weighted neighbours + 8) / 16, rounded down. The half-resolution
    glow halo is scaled up by it. */
void upsampleGlowTwice (const juce::Image& low, juce::Image& out);

/** upsampleGlowTwice with the doubled image's top left at `at` in `out` (ARGB, any size): only
    the pixels that fall inside `out` are written, so a halo can go straight into a larger image
    and may reach past its edges. */
void upsampleGlowTwiceAt (const juce::Image& low, juce::Image& out, juce::Point<int> at);

/** Parts of the rows of the doubled image made one at a time, for blending them straight into a
    target without making the doubled image (a large one is fresh memory, page by page, the
    first time it has its size). Holds `low`'s pixels for as long as it lives. */
class GlowUpsampleRows
{
public:
    explicit GlowUpsampleRows (const juce::Image& low);

    /** Writes the doubled image's pixels [start, end) of row `row` to `out`, the same pixels as
        upsampleGlowTwice gives there; the span must lie within the doubled image. */
    void makeSpan (int row, int start, int end, juce::uint32* out);

private:
    juce::Image::BitmapData in;
    std::vector<juce::uint16> mixed;
    std::vector<juce::uint8> evens, odds, doubled;
};
