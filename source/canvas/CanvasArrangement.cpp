// The edit bar's arrangement commands on the grid: tidy up into reading order, distribute
// along an axis, and align the selection against the canvas.

#include "canvas/WidgetCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float tidyFill = 0.85f;
constexpr float sameLineTolerance = 0.5f; // cells

/** Reading order: frames fall into lines (a frame more than half a cell below a line's first
    starts the next line), lines top to bottom, frames in a line left to right, ties in frame
    order. Built from plain orderings, so every comparison is a strict weak ordering. */
std::vector<WidgetFrame*> readingOrder (const juce::OwnedArray<WidgetFrame>& frames)
{
    std::vector<WidgetFrame*> byRow (frames.begin(), frames.end());
    std::stable_sort (byRow.begin(), byRow.end(), [] (auto* a, auto* b) { return a->gy < b->gy; });

    std::vector<WidgetFrame*> result;
    result.reserve (byRow.size());
    for (size_t lineStart = 0; lineStart < byRow.size();)
    {
        size_t lineEnd = lineStart + 1;
        while (lineEnd < byRow.size() && byRow[lineEnd]->gy - byRow[lineStart]->gy <= sameLineTolerance)
            ++lineEnd;

        std::vector<WidgetFrame*> line (byRow.begin() + (std::ptrdiff_t) lineStart, byRow.begin() + (std::ptrdiff_t) lineEnd);
        std::sort (line.begin(), line.end(),
                   [&frames] (auto* a, auto* b)
                   {
                       if (a->gx != b->gx)
                           return a->gx < b->gx;
                       return frames.indexOf (a) < frames.indexOf (b);
                   });
        result.insert (result.end(), line.begin(), line.end());
        lineStart = lineEnd;
    }
    return result;
}
} // namespace

void WidgetCanvas::finishArrangement()
{
    layoutFrames();
    saveLayoutFile();
    if (onLayoutChanged)
        onLayoutChanged();
}

void WidgetCanvas::tidyUp()
{
    if (frames.isEmpty())
        return;
    pushUndo();

    const auto order = readingOrder (frames);
    const int n = (int) order.size();
    const int columns = juce::jmax (1, (int) std::ceil (std::sqrt ((double) n)));
    const int lines = (n + columns - 1) / columns;
    const float cellW = (float) cols / (float) columns;
    const float cellH = (float) rows / (float) lines;
    const float inset = (1.0f - tidyFill) / 2.0f;

    for (int j = 0; j < n; ++j)
    {
        auto* f = order[(size_t) j];
        f->gx = (float) (j % columns) * cellW + inset * cellW;
        f->gy = (float) (j / columns) * cellH + inset * cellH;
        // A large minimum size may reach past the grid; undo brings the old places back.
        f->gw = juce::jmax (tidyFill * cellW, (float) f->minWidth);
        f->gh = juce::jmax (tidyFill * cellH, (float) f->minHeight);
    }
    finishArrangement();
}

void WidgetCanvas::distribute (int axis)
{
    if (frames.size() < 2)
        return;
    pushUndo();

    const bool horizontal = axis == 0;
    std::vector<WidgetFrame*> order (frames.begin(), frames.end());
    std::stable_sort (order.begin(), order.end(),
                      [horizontal] (auto* a, auto* b) { return horizontal ? a->gx < b->gx : a->gy < b->gy; });

    const float extent = (float) (horizontal ? cols : rows);
    const float step = extent / (float) order.size();
    for (size_t j = 0; j < order.size(); ++j)
    {
        auto* f = order[j];
        const float size = horizontal ? f->gw : f->gh;
        float pos = ((float) j + 0.5f) * step - size / 2.0f;
        pos = pos < 0.0f ? 0.0f : juce::jmin (pos, extent - size);
        (horizontal ? f->gx : f->gy) = pos;
    }
    finishArrangement();
}

void WidgetCanvas::alignSelected (int mode)
{
    if (selection.isEmpty())
        return;
    pushUndo();

    const float columns = (float) cols;
    for (auto* f : selection)
    {
        const float room = columns - f->gw;
        if (mode == 0)
            f->gx = 0.0f; // also for a frame wider than the grid: never a negative column
        else if (mode == 1)
            f->gx = room / 2.0f < 0.0f ? 0.0f : juce::jmin (room / 2.0f, room);
        else
            f->gx = juce::jmax (0.0f, room);
    }
    finishArrangement();
}
