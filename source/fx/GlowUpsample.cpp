#include "fx/GlowUpsample.h"

#include "fx/WideVectors.h"

#include <cstring>
#include <vector>

namespace
{
// One output row from two input rows: the nearer row `a` weighs 3, the farther `b` 1, and along
// the row the nearer pixel 3, its neighbour 1. The vertical mix comes first, in 16-bit lanes
// (at most 4 x 255), so each input row is read once per output row and every loop is a plain
// run over bytes that the compiler vectorises; the sums are the same as mixing along the rows
// first.
HARMOLUX_WIDE_VECTORS
void upsampleGlowRow (const juce::uint8* a, const juce::uint8* b, juce::uint8* out, int width, juce::uint16* mixed,
                      juce::uint8* evens, juce::uint8* odds) noexcept
{
    const int n = width * 4;
    // mixed holds one repeated pixel before and after the row, so the neighbours need no test.
    juce::uint16* m = mixed + 4;
    for (int i = 0; i < n; ++i)
        m[i] = (juce::uint16) (3 * a[i] + b[i]);
    for (int k = 0; k < 4; ++k)
    {
        mixed[k] = m[k];
        m[n + k] = m[n - 4 + k];
    }
    for (int i = 0; i < n; ++i)
    {
        const int centre = 3 * m[i] + 8;
        evens[i] = (juce::uint8) ((centre + m[i - 4]) >> 4);
        odds[i] = (juce::uint8) ((centre + m[i + 4]) >> 4);
    }
    // Even output pixels from the left neighbour, odd ones from the right.
    for (int x = 0; x < width; ++x)
    {
        std::memcpy (out + 8 * x, evens + 4 * x, 4);
        std::memcpy (out + 8 * x + 4, odds + 4 * x, 4);
    }
}
} // namespace

void upsampleGlowTwice (const juce::Image& low, juce::Image& out)
{
    if (out.getWidth() < 2 * low.getWidth() || out.getHeight() < 2 * low.getHeight())
        return;
    upsampleGlowTwiceAt (low, out, {});
}

void upsampleGlowTwiceAt (const juce::Image& low, juce::Image& out, juce::Point<int> at)
{
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::readWrite);
    const int w = low.getWidth(), h = low.getHeight();
    if (w <= 0 || h <= 0 || dst.pixelStride != 4)
        return;
    // The columns and rows of the doubled image that land in `out`.
    const int x0 = juce::jmax (at.x, 0), x1 = juce::jmin (at.x + 2 * w, dst.width);
    const int y0 = juce::jmax (at.y, 0), y1 = juce::jmin (at.y + 2 * h, dst.height);
    GlowUpsampleRows rows (low);
    for (int y = y0; y < y1; ++y)
        rows.makeSpan (y - at.y, x0 - at.x, x1 - at.x, reinterpret_cast<juce::uint32*> (dst.getPixelPointer (x0, y)));
}

GlowUpsampleRows::GlowUpsampleRows (const juce::Image& low)
    : in (low, juce::Image::BitmapData::readOnly)
{
    const auto w = (size_t) juce::jmax (in.width, 0);
    mixed.resize ((w + 2) * 4);
    evens.resize (w * 4);
    odds.resize (w * 4);
    doubled.resize (w * 8);
}

void GlowUpsampleRows::makeSpan (int row, int start, int end, juce::uint32* out)
{
    const int w = in.width, h = in.height;
    if (w <= 0 || h <= 0 || in.pixelStride != 4 || row < 0 || row >= 2 * h || start < 0 || end > 2 * w || start >= end)
        return;
    // An output pixel mixes its input pixel with one neighbour along the row: the input columns
    // the span needs, one more on each side where the image has it, are doubled (at the slice's
    // ends the repeated edge is wrong, but those pixels are not used unless they are the
    // image's own edges, where repeating it is right).
    const int y = row / 2;
    const int neighbour = row % 2 == 0 ? juce::jmax (y - 1, 0) : juce::jmin (y + 1, h - 1);
    if (start == 0 && end == 2 * w)
    {
        // The whole row goes straight to `out`.
        upsampleGlowRow (in.getLinePointer (y), in.getLinePointer (neighbour), reinterpret_cast<juce::uint8*> (out), w,
                         mixed.data(), evens.data(), odds.data());
        return;
    }
    const int from = juce::jmax (start / 2 - 1, 0), to = juce::jmin ((end + 1) / 2 + 1, w);
    upsampleGlowRow (in.getPixelPointer (from, y), in.getPixelPointer (from, neighbour), doubled.data(), to - from,
                     mixed.data(), evens.data(), odds.data());
    std::memcpy (out, doubled.data() + 4 * (start - 2 * from), (size_t) (end - start) * 4);
}
