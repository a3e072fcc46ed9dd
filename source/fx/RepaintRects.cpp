#include "fx/RepaintRects.h"

#include <algorithm>

namespace
{
juce::int64 areaOf (juce::Rectangle<int> r) noexcept
{
    return (juce::int64) r.getWidth() * (juce::int64) r.getHeight();
}
} // namespace

void joinNearbyRectangles (std::vector<juce::Rectangle<int>>& rectangles, juce::int64 slack)
{
    rectangles.erase (std::remove_if (rectangles.begin(), rectangles.end(), [] (juce::Rectangle<int> r) { return r.isEmpty(); }),
                      rectangles.end());
    // Each pass is quadratic in the rectangles; a frame's repaints are a few dozen, and after a
    // few passes what is left to join saves little.
    for (int pass = 0; pass < 4; ++pass)
    {
        bool joined = false;
        for (size_t i = 0; i < rectangles.size(); ++i)
            for (size_t j = i + 1; j < rectangles.size();)
            {
                const auto both = rectangles[i].getUnion (rectangles[j]);
                const auto shared = areaOf (rectangles[i].getIntersection (rectangles[j]));
                if (areaOf (both) <= areaOf (rectangles[i]) + areaOf (rectangles[j]) - shared + slack)
                {
                    rectangles[i] = both;
                    rectangles[j] = rectangles.back();
                    rectangles.pop_back();
                    joined = true;
                    // j now holds the last rectangle, not yet looked at; ones passed over come in the next pass
                }
                else
                {
                    ++j;
                }
            }
        if (! joined)
            break;
    }
}
