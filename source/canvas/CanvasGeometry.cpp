/*
 * Converts widget rectangles between grid cells and pixels in both directions, and shrinks pixel
 * rectangles to leave a gutter between neighbours.
 */
#include "canvas/CanvasGeometry.h"

#include "canvas/MathHelpers.h"

juce::Rectangle<int> CanvasGrid::toPixels (const GridRect& r) const
{
    const float cw = cellWidth(), ch = cellHeight();
    using harmolux::roundHalfEvenToInt;
    // Position and size are rounded separately, so neighbours can end up a pixel apart: with 10.4
    // px cells, column 1 covers 10 to 20 and column 2 starts at 21.
    return { roundHalfEvenToInt ((double) (cw * r.gx)), roundHalfEvenToInt ((double) (ch * r.gy)),
             roundHalfEvenToInt ((double) (cw * r.gw)), roundHalfEvenToInt ((double) (ch * r.gh)) };
}

std::optional<GridRect> CanvasGrid::fromPixels (juce::Rectangle<int> bounds, bool snap, int gridPx) const
{
    const float cw = cellWidth(), ch = cellHeight();
    if (! (cw > 0.0f && ch > 0.0f))
        return std::nullopt;

    auto x = (float) bounds.getX(), y = (float) bounds.getY();
    auto w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    if (snap)
    {
        const auto g = (float) juce::jmax (gridPx, 8);
        auto toGrid = [g] (float v) { return (float) harmolux::roundHalfAwayToInt ((double) (v / g)) * g; };
        x = toGrid (x);
        y = toGrid (y);
        w = toGrid (w);
        h = toGrid (h);
    }

    GridRect r { x / cw, y / ch, w / cw, h / ch };

    constexpr float minimumPixels = 18.0f;
    r.gw = r.gw < minimumPixels / cw ? minimumPixels / cw : juce::jmin (r.gw, (float) cols);
    r.gh = r.gh < minimumPixels / ch ? minimumPixels / ch : juce::jmin (r.gh, (float) rows);
    // Comes after the size limits because it uses the final size: on 12 columns a width of 3 holds
    // gx at 9 or less. Zero wins if the minimum size exceeds the grid.
    r.gx = juce::jmax (0.0f, juce::jmin (r.gx, (float) cols - r.gw));
    r.gy = juce::jmax (0.0f, juce::jmin (r.gy, (float) rows - r.gh));
    return r;
}

juce::Rectangle<int> insetByGutter (juce::Rectangle<int> r, int gutter)
{
    // Integer halves: a gutter of 5 takes 2 px from each side.
    const int half = gutter / 2;
    const int w = r.getWidth() - 2 * half, h = r.getHeight() - 2 * half;
    return { r.getX() + half, r.getY() + half, w < 1 ? 0 : w, h < 1 ? 0 : h };
}
