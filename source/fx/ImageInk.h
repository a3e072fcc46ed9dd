#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Where a premultiplied ARGB picture holds ink (any pixel not fully clear), in cells of
    cellWidth x bandHeight pixels: per band of rows, the runs of inked cells merged. A blit that
    knows it reads only those runs. Blending a clear pixel changes nothing, yet a large picture
    that is mostly clear (a chart's ring with its empty middle and corners) spent most of its blit
    reading clear pixels from memory to find that out. Made on the message thread after the
    picture is drawn; it describes the pixels as they were then. */
class ImageInk
{
public:
    static constexpr int cellWidth = 16, bandHeight = 8;

    /** Reads every pixel of the image once. An image that is not ARGB gets an ink map of
        one run per band over its whole width (everything is read, as without a map). */
    void build (const juce::Image& image);

    /** Forgets the picture: an empty map describes no image. */
    void clear();

    /** True when the map was built for an image of this size. */
    bool describes (const juce::Image& image) const noexcept
    {
        return built && image.getWidth() == width && image.getHeight() == height;
    }

    /** The inked columns [start, end) of the band holding row y (image pixels), left to right
        and apart: the runs from `first` up to `last` (both null for a row outside the image). */
    void runsOfRow (int y, const juce::Range<int>*& first, const juce::Range<int>*& last) const noexcept;

    /** Pixels in the inked runs, over all rows (the pixels a blit of the whole image reads). */
    juce::int64 inkedPixels() const noexcept;

private:
    bool built = false;
    int width = 0, height = 0;
    std::vector<juce::Range<int>> runs;
    std::vector<int> bandFirstRun; // per band, its first run in `runs`; one more entry at the end
};
