#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The blurred masks of the separate pieces of a glow's shape (the lit nodes of a chart, the
    links between them), kept by each piece's shape, the pixel scale, the resolution and the
    blur radius. Blurring is linear, so the blur of a shape whose pieces never overlap is the sum
    of the pieces' blurs: a new set of pieces blurs only the pieces it has not seen before, and
    a mask is filled by adding kept masks (the rounding of the two passes of the blur can differ
    by a level or two where the blurs of two pieces overlap).
    Message thread only. */
class GlowPieceMasks
{
public:
    /** Fills `mask` (SingleChannel; its top left at `maskOrigin` in pixels of the mask's grid,
        which is the device grid divided by `factor`) with the sum of the pieces' blurs at
        `blurRadius` (in the mask's pixels), each piece filled at `scale / factor`. */
    void fill (juce::Image& mask, juce::Point<int> maskOrigin, const std::vector<juce::Path>& pieces, float scale,
               int factor, int blurRadius);

    /** How many piece masks were made (for tests and tuning). */
    int getRenderCount() const noexcept { return renders; }

    /** At most this many masks are kept; the least recently used goes first. */
    static constexpr size_t maxKept = 160;

private:
    struct Kept
    {
        juce::uint64 key = 0;
        juce::Image mask;
        juce::Point<int> origin; // in the mask grid
        juce::uint64 lastUse = 0;
    };

    const Kept& find (const juce::Path& piece, float scale, int factor, int blurRadius);

    std::vector<Kept> kept;
    juce::uint64 uses = 0;
    int renders = 0;
};
