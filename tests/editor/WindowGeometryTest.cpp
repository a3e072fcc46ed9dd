/*
 * Table tests for two pure geometry functions, then drags simulated on an aspect-ratio constrainer
 * by calling checkBounds directly, with no real window. The constrainer holds the content, meaning
 * the window less its borders, at 16:9. Each drag passes the proposed rectangle, which is
 * corrected in place, the rectangle before the drag, and flags for the edge being pulled.
 */
#include "editor/WindowGeometry.h"

#include <gtest/gtest.h>

TEST (WindowGeometry, SizeLimitsNeverFallBelowFullHd)
{
    struct Case
    {
        juce::Rectangle<int> area;
        int maxW, maxH;
    };
    // Each axis takes the larger of the area and 1920 x 1080 on its own: 1280 x 1400 gives 1920 x
    // 1400. An empty area yields the plain floor.
    for (auto c : { Case { { 0, 0, 1366, 728 }, 1920, 1080 }, Case { { 0, 0, 2560, 1400 }, 2560, 1400 },
                    Case { { 1920, 0, 1280, 1400 }, 1920, 1400 }, Case { {}, 1920, 1080 } })
    {
        const auto limits = contentSizeLimitsFor (c.area);
        EXPECT_EQ (limits.minWidth, 460);
        EXPECT_EQ (limits.minHeight, 300);
        EXPECT_EQ (limits.maxWidth, c.maxW) << c.area.toString();
        EXPECT_EQ (limits.maxHeight, c.maxH) << c.area.toString();
    }
}

TEST (WindowGeometry, WindowsAreKeptInsideTheUserArea)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1040);
    struct Case
    {
        const char* what;
        juce::Rectangle<int> window, kept;
    };
    // Only the position moves, never the size: past the right edge x becomes 1920 - 800 = 1120,
    // and below the bottom y becomes 1040 - 600 = 440. A window wider than the area can't fit, so
    // it lines up with the left edge.
    const Case cases[] = {
        { "inside stays", { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },
        { "300 px off the left edge", { -300, 100, 800, 600 }, { 0, 100, 800, 600 } },
        { "past the right edge", { 1500, 100, 800, 600 }, { 1120, 100, 800, 600 } },
        { "wider than the area", { 200, 100, 2200, 600 }, { 0, 100, 2200, 600 } },
        { "below the bottom", { 100, 900, 800, 600 }, { 100, 440, 800, 600 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keptInsideArea (c.window, area), c.kept) << c.what;
    // A second display to the right: positions are relative to that area's start.
    EXPECT_EQ (keptInsideArea ({ 1800, 0, 400, 300 }, { 1920, 0, 1280, 1024 }), juce::Rectangle<int> (1920, 0, 400, 300));
}

namespace
{
// Both borders are totals for their axis, so sides covers left and right together. The huge
// maximum keeps the size limits from shaping the results.
void sixteenNine (ContentAspectConstrainer& c, int titleBar, int sides)
{
    c.topBorder = titleBar;
    c.sideBorder = sides;
    c.setMinimumSize (460, 300);
    c.setMaximumSize (100000, 100000);
    c.setFixedAspectRatio (16.0 / 9.0);
}
} // namespace

TEST (ContentAspectConstrainer, DraggingAnEdgeKeepsTheContentNotTheWindowAtTheRatio)
{
    ContentAspectConstrainer c;
    sixteenNine (c, 31, 0);
    const juce::Rectangle<int> limits (-10000, -10000, 30000, 30000);
    const juce::Rectangle<int> previous (100, 100, 1280, 720 + 31);

    auto right = juce::Rectangle<int> (100, 100, 1600, 751);
    // The four flags are top, left, bottom, right. Here the width leads: 1600 * 9 / 16 = 900, plus
    // the 31 px title bar makes 931.
    c.checkBounds (right, previous, limits, false, false, false, true);
    EXPECT_EQ (right.getWidth(), 1600);
    EXPECT_EQ (right.getHeight() - 31, 900) << "content 1600 x 900";

    auto bottom = juce::Rectangle<int> (100, 100, 1280, 931);
    c.checkBounds (bottom, previous, limits, false, false, true, false);
    EXPECT_EQ (bottom.getHeight(), 931);
    EXPECT_EQ (bottom.getWidth(), 1600) << "content 900 high gives 1600 wide";
}

TEST (ContentAspectConstrainer, DraggingTheTopOrLeftEdgeKeepsTheFarEdgesInPlace)
{
    ContentAspectConstrainer c;
    sixteenNine (c, 31, 8);
    const juce::Rectangle<int> limits (-10000, -10000, 30000, 30000);
    const juce::Rectangle<int> previous (100, 100, 1280 + 8, 720 + 31);

    // Top edge pulled up by 90: the bottom edge must not move.
    auto top = juce::Rectangle<int> (100, 10, 1288, 841);
    // The content is 841 - 31 = 810 high, which asks for 1440 + 8 = 1448 wide. The bottom stays at
    // 100 + 751 = 851.
    c.checkBounds (top, previous, limits, true, false, false, false);
    EXPECT_EQ (top.getBottom(), previous.getBottom());
    // The tolerance allows for rounding to whole pixels.
    EXPECT_NEAR ((top.getWidth() - 8) / (double) (top.getHeight() - 31), 16.0 / 9.0, 0.01);

    // Left edge pulled out by 160 together with the top (a corner): right and bottom stay.
    auto corner = juce::Rectangle<int> (-60, 10, 1448, 841);
    c.checkBounds (corner, previous, limits, true, true, false, false);
    EXPECT_EQ (corner.getRight(), previous.getRight());
    EXPECT_EQ (corner.getBottom(), previous.getBottom());
    EXPECT_NEAR ((corner.getWidth() - 8) / (double) (corner.getHeight() - 31), 16.0 / 9.0, 0.01);
}

TEST (ContentAspectConstrainer, ABorderOfAThirdOrMoreIsIgnored)
{
    ContentAspectConstrainer c;
    sixteenNine (c, 300, 0); // a third of 900
    const juce::Rectangle<int> limits (-10000, -10000, 30000, 30000);
    auto r = juce::Rectangle<int> (0, 0, 1600, 900);
    // Were the 300 counted, 1600 wide would need 900 of content and a 1200 px window; a height of
    // 900 shows it was left out.
    c.checkBounds (r, r, limits, false, false, false, true);
    EXPECT_EQ (r.getHeight(), 900) << "the whole window is held at 16:9";
}
