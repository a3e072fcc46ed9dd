/*
 * Scans a picture once and records where it has non-zero pixels, so that later reads can pass over
 * the rest. The scan marks the inked cells of each band, then merges neighbouring ones into column
 * runs kept in one flat list. A second list holds where each band's runs start, and both the row
 * lookup and the pixel count read their spans from it. Until a build completes, lookups give null
 * and the count is zero.
 */
#include "fx/ImageInk.h"

void ImageInk::clear()
{
    built = false;
    width = height = 0;
    runs.clear();
    bandFirstRun.clear();
}

void ImageInk::build (const juce::Image& image)
{
    clear();
    if (! image.isValid())
        return;
    width = image.getWidth();
    height = image.getHeight();
    // Rounds up so a partial last band counts: 20 rows give 3 bands, the last with 4 rows.
    const int bands = (height + bandHeight - 1) / bandHeight;
    const int cells = (width + cellWidth - 1) / cellWidth;
    bandFirstRun.reserve ((size_t) bands + 1);
    std::vector<juce::uint8> inked ((size_t) cells);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const bool argb = image.getFormat() == juce::Image::ARGB && data.pixelStride == 4;
    for (int band = 0; band < bands; ++band)
    {
        bandFirstRun.push_back ((int) runs.size());
        const int y0 = band * bandHeight, y1 = juce::jmin (height, y0 + bandHeight);
        for (int cell = 0; cell < cells; ++cell)
        {
            if (! argb)
            {
                inked[(size_t) cell] = 1;
                continue;
            }
            // Any set bit in the cell's pixels: an OR over whole words, which the compiler
            // turns into vector steps.
            const int x0 = cell * cellWidth, x1 = juce::jmin (width, x0 + cellWidth);
            juce::uint32 any = 0;
            for (int y = y0; y < y1 && any == 0; ++y)
            {
                const auto* row = reinterpret_cast<const juce::uint32*> (data.getPixelPointer (x0, y));
                for (int x = 0; x < x1 - x0; ++x)
                    any |= row[x];
            }
            inked[(size_t) cell] = any != 0 ? 1 : 0;
        }
        for (int cell = 0; cell < cells;)
        {
            if (inked[(size_t) cell] == 0)
            {
                ++cell;
                continue;
            }
            const int start = cell;
            while (cell < cells && inked[(size_t) cell] != 0)
                ++cell;
            // The last cell may overhang the image, so the end is cut: at width 40, cells 1 and 2
            // give 16 to 40, not 48.
            runs.push_back ({ start * cellWidth, juce::jmin (width, cell * cellWidth) });
        }
    }
    // Closing entry, so the last band also finds its end at the entry after its own.
    bandFirstRun.push_back ((int) runs.size());
    built = true;
}

void ImageInk::runsOfRow (int y, const juce::Range<int>*& first, const juce::Range<int>*& last) const noexcept
{
    first = last = nullptr;
    if (! built || y < 0 || y >= height)
        return;
    const int band = y / bandHeight;
    // A band without ink gives two equal pointers. They point into the run list, so the next build
    // or clear invalidates them.
    first = runs.data() + bandFirstRun[(size_t) band];
    last = runs.data() + bandFirstRun[(size_t) band + 1];
}

juce::int64 ImageInk::inkedPixels() const noexcept
{
    juce::int64 total = 0;
    // Adding to the index, not subtracting from the unsigned size, keeps an empty list from
    // wrapping round.
    for (size_t band = 0; band + 1 < bandFirstRun.size(); ++band)
    {
        const int rows = juce::jmin (height, (int) (band + 1) * bandHeight) - (int) band * bandHeight;
        for (int r = bandFirstRun[band]; r < bandFirstRun[band + 1]; ++r)
            total += (juce::int64) runs[(size_t) r].getLength() * rows;
    }
    return total;
}
