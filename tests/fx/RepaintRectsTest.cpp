/*
 * Checks joinNearbyRectangles, which merges rectangles of a list in place, trading some extra area
 * for fewer rectangles. The first test compares small hand-made lists with exact results; the
 * second feeds it random ones and checks that no given pixel is lost and that the added area stays
 * within the slack. Both pass a copy, since the given list is needed afterwards.
 */
#include "fx/RepaintRects.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Rect = juce::Rectangle<int>;

TEST (RepaintRects, NeighboursAreJoinedAndDistantOnesKept)
{
    const struct
    {
        const char* name;
        std::vector<Rect> given;
        // The most pixels a join may add, limit included: the 16 x 16 gap is 256 pixels, so the
        // pair joins at 256 and not at 255.
        juce::int64 slack;
        std::vector<Rect> expected;
    } cases[] = {
        { "side by side", { { 0, 0, 16, 16 }, { 16, 0, 16, 16 } }, 0, { { 0, 0, 32, 16 } } },
        { "a gap within the slack", { { 0, 0, 16, 16 }, { 32, 0, 16, 16 } }, 256, { { 0, 0, 48, 16 } } },
        { "a gap past the slack", { { 0, 0, 16, 16 }, { 32, 0, 16, 16 } }, 255, { { 0, 0, 16, 16 }, { 32, 0, 16, 16 } } },
        { "far apart", { { 0, 0, 16, 16 }, { 500, 300, 16, 16 } }, 2048, { { 0, 0, 16, 16 }, { 500, 300, 16, 16 } } },
        { "a chain joined over passes", { { 0, 0, 16, 16 }, { 48, 0, 16, 16 }, { 16, 0, 32, 16 } }, 0, { { 0, 0, 64, 16 } } },
        { "empty ones dropped", { { 0, 0, 0, 10 }, { 5, 5, 10, 10 } }, 0, { { 5, 5, 10, 10 } } },
    };
    for (const auto& c : cases)
    {
        auto rects = c.given;
        joinNearbyRectangles (rects, c.slack);
        // Sorted by x, then y, so that the check does not depend on the order the joining leaves.
        std::sort (rects.begin(), rects.end(), [] (Rect a, Rect b) { return a.getX() != b.getX() ? a.getX() < b.getX() : a.getY() < b.getY(); });
        EXPECT_EQ (rects, c.expected) << c.name;
    }
}

TEST (RepaintRects, EveryPixelStaysCoveredAndFewPixelsAreAdded)
{
    // Random tile-like rectangles, as the particle layer asks for: the joined ones cover every
    // given pixel, and each join adds at most the slack.
    std::mt19937 random (20261216);
    for (int trial = 0; trial < 50; ++trial)
    {
        std::vector<Rect> given;
        const int count = 1 + (int) (random() % 60);
        for (int i = 0; i < count; ++i)
            given.push_back ({ (int) (random() % 40) * 16, (int) (random() % 25) * 16, 16 * (1 + (int) (random() % 3)), 16 * (1 + (int) (random() % 3)) });
        auto joined = given;
        const juce::int64 slack = 2048;
        joinNearbyRectangles (joined, slack);
        ASSERT_LE (joined.size(), given.size());

        juce::RectangleList<int> before, after;
        for (auto r : given)
            before.add (r);
        for (auto r : joined)
            after.add (r);
        auto missing = before;
        missing.subtract (after);
        EXPECT_TRUE (missing.isEmpty()) << "trial " << trial;
        auto added = after;
        added.subtract (before);
        juce::int64 addedArea = 0;
        for (auto r : added)
            addedArea += (juce::int64) r.getWidth() * r.getHeight();
        // A join turns two rectangles into one, so the drop in number counts the joins: from 10 to
        // 7 allows 3 x 2048 = 6144 pixels.
        EXPECT_LE (addedArea, slack * (juce::int64) (given.size() - joined.size())) << "trial " << trial;
    }
}
} // namespace
