#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** A widget's place in grid cells (column, row, width, height; fractions allowed). */
struct GridRect
{
    float gx = 0.0f, gy = 0.0f, gw = 1.0f, gh = 1.0f;
};

/** The canvas grid: cols x rows cells over a canvas of width x height pixels. */
struct CanvasGrid
{
    int width = 0, height = 0;
    int cols = 12, rows = 8;

    float cellWidth() const noexcept { return (float) width / (float) cols; }
    float cellHeight() const noexcept { return (float) height / (float) rows; }

    /** Each product rounded to the nearest pixel, halves to even. */
    juce::Rectangle<int> toPixels (const GridRect& r) const;

    /** The grid rectangle of released pixel bounds: optionally rounded to multiples of gridPx
        (at least 8; halves away from zero), no smaller than 18 px, no larger than the grid, and
        kept inside it. Nothing when a cell has no size. */
    std::optional<GridRect> fromPixels (juce::Rectangle<int> bounds, bool snap, int gridPx) const;
};

/** Shrinks a frame's rectangle by half the gutter on every side; sizes below 1 become 0. */
juce::Rectangle<int> insetByGutter (juce::Rectangle<int> r, int gutter);
