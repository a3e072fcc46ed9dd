/*
 * Fills a glow mask by adding up separately blurred masks of its pieces. For each piece that is
 * not empty, fill asks find for a mask, which is either one kept from an earlier call or a new one
 * drawn and blurred on the spot. Each kept mask remembers its origin in the shared grid, so fill
 * can add just the part that overlaps the target. The use counter stamps each lookup and decides
 * which mask gives way once the store is full.
 */
#include "fx/GlowPieceMasks.h"

#include "fx/Bloom.h"
#include "capture/ImageClear.h"
#include "fx/StackBlur.h"

#include <algorithm>
#include <cmath>

namespace
{
// Coverage added with saturation, a byte at a time in a loop the compiler vectorises.
void addPieceCoverageRow (const juce::uint8* from, juce::uint8* to, int width) noexcept
{
    for (int i = 0; i < width; ++i)
    {
        // The sum is taken as int: 200 + 100 is 300 and becomes 255, where a byte would wrap to
        // 44.
        const int sum = to[i] + from[i];
        to[i] = (juce::uint8) (sum > 255 ? 255 : sum);
    }
}
} // namespace

const GlowPieceMasks::Kept& GlowPieceMasks::find (const juce::Path& piece, float scale, int factor, int blurRadius)
{
    // Scale enters the key in thousandths, so 1.5 counts as 1500 and scales that round alike share
    // a mask.
    auto key = hashCombine (pathHash (piece), (juce::uint64) juce::roundToInt (scale * 1000.0f));
    key = hashCombine (hashCombine (key, (juce::uint64) factor), (juce::uint64) blurRadius);
    ++uses;
    auto found = std::find_if (kept.begin(), kept.end(), [key] (const Kept& k) { return k.key == key; });
    if (found != kept.end())
    {
        found->lastUse = uses;
        return *found;
    }

    // The piece's pixels in the mask grid, with room for the whole blur and a pixel of rounding:
    // beyond that the blur is 0, as it is at the edge of any mask the piece is added to.
    const auto bounds = piece.getBoundsTransformed (juce::AffineTransform::scale (scale / (float) factor));
    const int margin = blurRadius + 2;
    // Floor and ceil also round outwards for negative positions, where a plain cast would go
    // towards 0. Bounds from 10.3 to 20.6 with a blur radius of 4 give 10 - 6 = 4 and 21 + 6 = 27,
    // a mask 23 wide.
    const int x0 = (int) std::floor (bounds.getX()) - margin, y0 = (int) std::floor (bounds.getY()) - margin;
    const int x1 = (int) std::ceil (bounds.getRight()) + margin, y1 = (int) std::ceil (bounds.getBottom()) + margin;

    Kept made;
    made.key = key;
    made.lastUse = uses;
    made.origin = { x0, y0 };
    made.mask = juce::Image (juce::Image::SingleChannel, juce::jmax (1, x1 - x0), juce::jmax (1, y1 - y0), true,
                             juce::SoftwareImageType());
    {
        juce::Graphics g (made.mask);
        g.addTransform (juce::AffineTransform::scale (scale / (float) factor).translated ((float) -x0, (float) -y0));
        g.setColour (juce::Colours::white);
        g.fillPath (piece);
    }
    stackBlur (made.mask, blurRadius);
    ++renders;

    if (kept.size() >= maxKept)
    {
        // The new mask takes over the slot with the smallest stamp, so the store stays at maxKept
        // entries. The returned reference holds only until the next find, which may overwrite the
        // slot or move the vector's storage.
        auto oldest = std::min_element (kept.begin(), kept.end(),
                                        [] (const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
        *oldest = std::move (made);
        return *oldest;
    }
    kept.push_back (std::move (made));
    return kept.back();
}

void GlowPieceMasks::fill (juce::Image& mask, juce::Point<int> maskOrigin, const std::vector<juce::Path>& pieces,
                           float scale, int factor, int blurRadius)
{
    // Pieces are added to what the mask holds, so it has to start from 0.
    clearImageArea (mask, mask.getBounds());
    juce::Image::BitmapData to (mask, juce::Image::BitmapData::readWrite);
    const juce::Rectangle<int> target (maskOrigin.x, maskOrigin.y, to.width, to.height);
    for (const auto& piece : pieces)
    {
        if (piece.isEmpty())
            continue;
        const auto& k = find (piece, scale, factor, blurRadius);
        const juce::Rectangle<int> at (k.origin.x, k.origin.y, k.mask.getWidth(), k.mask.getHeight());
        const auto overlap = at.getIntersection (target);
        if (overlap.isEmpty())
            continue;
        const juce::Image::BitmapData from (k.mask, juce::Image::BitmapData::readOnly);
        // Rows and columns run in grid coordinates and each image subtracts its own origin: with
        // the piece at x 4 and the target at x 10, reading starts at column 6 and writing at
        // column 0.
        for (int y = overlap.getY(); y < overlap.getBottom(); ++y)
            addPieceCoverageRow (from.getPixelPointer (overlap.getX() - at.getX(), y - at.getY()),
                                 to.getPixelPointer (overlap.getX() - target.getX(), y - target.getY()), overlap.getWidth());
    }
}
