/*
 * Checks how a WidgetCanvas snaps, tidies, spreads and aligns its frames, and how it paints its
 * grid dots. Frames are created in grid cells but dragged in pixels; one cell is 100 px here, so a
 * frame at 3.06 starts at pixel 306. Snapping tests mostly go through the fixture's drag(), then
 * read the frame's bounds and the canvas's guides, gapMarkers and snapped flag. The arranging
 * tests call the canvas directly and read the cell values back.
 */
#include "CanvasTestSupport.h"
#include "canvas/WidgetCanvas.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
WidgetFactory probeFactory()
{
    return [] (const juce::String&) -> std::unique_ptr<VizWidget> { return std::make_unique<CountingWidget>(); };
}

// A 1200 x 800 canvas of 12 x 8 cells (100 px each) in edit mode with grid snapping off.
class CanvasSnappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.setSize (1200, 800);
        canvas.setEditMode (true);
        canvas.snapToGrid = false;
    }

    // Takes cells, not pixels. The new frame is read from the end of the list, and the reference
    // is good only until clearFrames(), so table tests add their frames again in each round.
    WidgetFrame& add (float gx, float gy, float gw, float gh)
    {
        EXPECT_NE (canvas.createFrame ("probe", gx, gy, gw, gh, {}), nullptr);
        return *canvas.frames.getLast();
    }

    // One drag step to the given pixel bounds, as the frame reports it; returns the bounds the
    // step left.
    juce::Rectangle<int> drag (WidgetFrame& f, juce::Rectangle<int> to, int zones = 0, bool ctrl = false)
    {
        canvas.pressFrame (&f, ctrl ? leftWithCtrl : leftButton);
        // Set after the press, so the step sees the zones and Ctrl state the test asks for,
        // whatever the press has put there.
        f.dragZones = zones;
        f.snapSuppressed = ctrl;
        f.setBounds (to);
        canvas.dragStep (&f);
        return f.getBounds();
    }

    WidgetCanvas canvas { probeFactory() };
};
} // namespace

// nearestSnap returns the shift that brings the closest value and line together, or 0 if none is
// within 6 px. With lines at 100 and 104 and a value of 103, the distances are 3 and 1, so the
// shift is +1 and the guide stands at 104.
TEST_F (CanvasSnappingTest, NearestSnapPicksTheSmallestDistanceAndBreaksTiesByOrder)
{
    struct Case
    {
        const char* what;
        std::vector<SnapCandidate> candidates;
        float a, b, c;
        bool testA, testB, testC;
        float offset;
        float guideAt; // -1: no guide
    };
    const Case cases[] = {
        { "nearest wins", { { 100, 0, 800 }, { 104, 0, 800 } }, 103, 0, 0, true, false, false, 1, 104 },
        { "equal distance: the earlier candidate", { { 100, 0, 800 }, { 106, 0, 800 } }, 103, 0, 0, true, false, false, -3, 100 },
        { "equal distance: a before c", { { 100, 0, 800 } }, 97, 0, 103, true, false, true, 3, 100 },
        { "exactly 6 px snaps", { { 100, 0, 800 } }, 106, 0, 0, true, false, false, -6, 100 },
        { "7 px does not", { { 100, 0, 800 } }, 107, 0, 0, true, false, false, 0, -1 },
        { "an untested value is ignored", { { 100, 0, 800 } }, 100, 104, 0, false, true, false, -4, 100 },
        { "no candidates", {}, 100, 100, 100, true, true, true, 0, -1 },
    };
    for (const auto& c : cases)
    {
        // Both members carry results besides the return value, so they start empty in each row; a
        // leftover guide would break the size check.
        canvas.guides.clear();
        canvas.snapped = false;
        EXPECT_FLOAT_EQ (canvas.nearestSnap (c.candidates, true, c.a, c.b, c.c, c.testA, c.testB, c.testC), c.offset) << c.what;
        EXPECT_EQ (canvas.snapped, c.guideAt >= 0) << c.what;
        if (c.guideAt < 0)
            EXPECT_TRUE (canvas.guides.empty()) << c.what;
        else
        {
            ASSERT_EQ (canvas.guides.size(), 1u) << c.what;
            EXPECT_TRUE (canvas.guides[0].vertical);
            EXPECT_FLOAT_EQ (canvas.guides[0].position, c.guideAt) << c.what;
            EXPECT_FLOAT_EQ (canvas.guides[0].end, 800.0f) << c.what;
        }
    }
}

TEST_F (CanvasSnappingTest, MovingSnapsToCanvasLinesUnlessCtrlOrGridSnapping)
{
    auto& f = add (0, 0, 2, 1);

    // Centre at 603 snaps to the middle line, shown over the full height.
    EXPECT_EQ (drag (f, { 503, 50, 200, 100 }), juce::Rectangle<int> (500, 50, 200, 100));
    ASSERT_EQ (canvas.guides.size(), 1u);
    EXPECT_TRUE (canvas.guides[0].vertical);
    EXPECT_FLOAT_EQ (canvas.guides[0].position, 600.0f);
    EXPECT_FLOAT_EQ (canvas.guides[0].start, 0.0f);
    EXPECT_FLOAT_EQ (canvas.guides[0].end, 800.0f);
    EXPECT_TRUE (canvas.snapped);

    // Ctrl held: nothing snaps, nothing shows.
    EXPECT_EQ (drag (f, { 503, 50, 200, 100 }, 0, true), juce::Rectangle<int> (503, 50, 200, 100));
    EXPECT_TRUE (canvas.guides.empty());
    EXPECT_FALSE (canvas.snapped);

    // Grid snapping on: free movement during the drag.
    canvas.snapToGrid = true;
    EXPECT_EQ (drag (f, { 503, 50, 200, 100 }), juce::Rectangle<int> (503, 50, 200, 100));
    EXPECT_TRUE (canvas.guides.empty());

    // The release empties the guides.
    canvas.snapToGrid = false;
    drag (f, { 503, 50, 200, 100 });
    canvas.commitDrag (&f);
    EXPECT_TRUE (canvas.guides.empty());
}

TEST_F (CanvasSnappingTest, CanvasLinesWinOverFrameLinesAtTheSameDistance)
{
    // The canvas has a line at 400 and this frame's edge is at 306 + 100 = 406. A left edge at 403
    // is 3 px from both, so only precedence decides, and a guide reaching down to 800 marks the
    // canvas line.
    auto& other = add (3.06f, 6, 1, 1); // right edge at 406, far below the dragged frame
    auto& f = add (0, 0, 1, 1);
    ASSERT_EQ (other.getRight(), 406);
    EXPECT_EQ (drag (f, { 403, 50, 100, 100 }).getX(), 400);
    ASSERT_FALSE (canvas.guides.empty());
    EXPECT_FLOAT_EQ (canvas.guides[0].position, 400.0f);
    EXPECT_FLOAT_EQ (canvas.guides[0].end, 800.0f) << "the canvas line, not the frame's";
}

// Between inner edges 200 and 370, a 100 px frame leaves 70 px free, 35 on each side. It belongs
// at 235, 5 px from the dragged 230, and snaps. With 373 the place is 236.5, which is 6.5 px away
// and out of reach, so the frame stays and no markers appear.
TEST_F (CanvasSnappingTest, EqualGapsCentreTheFrameBetweenItsNeighbours)
{
    struct Case
    {
        int rightNeighbourX;
        int expectedX;
        size_t markers;
    };
    for (const auto c : { Case { 370, 235, 2 }, Case { 373, 230, 0 } })
    {
        canvas.clearFrames();
        add (1, 3, 1, 1); // right edge at 200
        add ((float) c.rightNeighbourX / 100.0f, 3, 1, 1);
        auto& f = add (0, 0, 1, 1);
        EXPECT_EQ (drag (f, { 230, 300, 100, 100 }).getX(), c.expectedX) << c.rightNeighbourX;
        ASSERT_EQ (canvas.gapMarkers.size(), c.markers) << c.rightNeighbourX;
        if (c.markers == 2)
        {
            EXPECT_FLOAT_EQ (canvas.gapMarkers[0].x, (200.0f + 235.0f) / 2.0f - 3.0f);
            EXPECT_FLOAT_EQ (canvas.gapMarkers[1].x, (335.0f + 370.0f) / 2.0f - 3.0f);
            EXPECT_FLOAT_EQ (canvas.gapMarkers[0].y, 348.0f);
            EXPECT_FLOAT_EQ (canvas.gapMarkers[1].width, 6.0f);
        }
    }
}

// A resize also snaps to another frame's width, here 200 px, by moving the dragged edge alone: the
// right zone keeps x at 100, the left zone keeps the right edge at 300. A width of 190 is 10 px
// off and stays.
TEST_F (CanvasSnappingTest, ResizingToANearlyEqualWidthKeepsTheOppositeEdge)
{
    add (7, 1, 2, 1); // 200 px wide
    auto& f = add (0, 0, 1, 1);
    struct Case
    {
        int zones;
        juce::Rectangle<int> to, expected;
    };
    const Case cases[] = {
        { WidgetFrame::zoneRight, { 100, 500, 196, 100 }, { 100, 500, 200, 100 } },
        { WidgetFrame::zoneLeft, { 104, 500, 196, 100 }, { 100, 500, 200, 100 } },
        { WidgetFrame::zoneRight, { 100, 500, 190, 100 }, { 100, 500, 190, 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (drag (f, c.to, c.zones), c.expected) << "zones " << c.zones << " width " << c.to.getWidth();
}

// Frame a moves by (17, 51), so b goes from (203, 100) to (220, 151). The 3 px between them is
// within snapping reach, so a would be pulled to b's edge if selected frames counted as targets.
TEST_F (CanvasSnappingTest, AMovedGroupFollowsThePixelsAndIsNoSnapTarget)
{
    auto& a = add (1, 1, 1, 1);
    auto& b = add (2.03f, 1, 1, 1); // 3 px right of a's right edge: a target only outside the group
    canvas.selectFrame (&a);
    canvas.toggleSelected (&b);
    canvas.pressFrame (&a, leftButton);
    a.dragZones = 0;
    a.setBounds (117, 151, 100, 100);
    canvas.dragStep (&a);
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (117, 151, 100, 100));
    EXPECT_EQ (b.getPosition(), juce::Point<int> (220, 151));
}

//==============================================================================
TEST_F (CanvasSnappingTest, TidyUpPlacesFramesInReadingOrderOnEqualCells)
{
    // Made in scrambled order; reading order is c, a, e on the first line, d, b on the second.
    auto& a = add (5, 0.3f, 1, 1);
    auto& b = add (6, 5, 1, 1);
    auto& c = add (0, 0, 1, 1);
    auto& d = add (2, 4.8f, 1, 1);
    auto& e = add (9, 0.4f, 1, 1);
    canvas.tidyUp();
    const WidgetFrame* order[] = { &c, &a, &e, &d, &b };
    // Five frames fill 3 columns and 2 rows, so a cell is 12 / 3 = 4 wide and 8 / 2 = 4 high. A
    // margin of 0.3 on each side leaves 3.4. Entry 4, frame b, lands in column 1 of row 1, at
    // (4.3, 4.3).
    for (int j = 0; j < 5; ++j)
    {
        EXPECT_NEAR (order[j]->gx, (float) (j % 3) * 4.0f + 0.3f, 1e-5f) << j;
        EXPECT_NEAR (order[j]->gy, (float) (j / 3) * 4.0f + 0.3f, 1e-5f) << j;
        EXPECT_NEAR (order[j]->gw, 3.4f, 1e-5f) << j;
        EXPECT_NEAR (order[j]->gh, 3.4f, 1e-5f) << j;
    }
    EXPECT_TRUE (canvas.canUndo());
}

TEST_F (CanvasSnappingTest, TidyUpOfManyFramesOnCreepingRowsFormsLines)
{
    // gy 0, 0.3, 0.6, ... : pairwise "nearly level" chains that are not one line; a line
    // starts whenever a frame is more than half a cell below the line's first.
    canvas.rows = 40;
    canvas.cols = 40;
    std::vector<WidgetFrame*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back (&add ((float) ((i * 7) % 40), (float) i * 0.3f, 1, 1));

    // Lines of two: {0, 0.3}, {0.6, 0.9}, ...; within a line by gx.
    std::vector<WidgetFrame*> expected;
    // The line starting at 0 takes in 0.3 but not 0.6, which lies more than 0.5 below it and
    // starts the next line. Within a pair the smaller gx goes first: frames 22 and 23 stand at 34
    // and 1, so they swap.
    for (int i = 0; i < 40; i += 2)
    {
        auto* p = made[(size_t) i];
        auto* q = made[(size_t) i + 1];
        if (q->gx < p->gx)
            std::swap (p, q);
        expected.push_back (p);
        expected.push_back (q);
    }
    canvas.tidyUp();
    // 40 frames: 7 columns; so the j-th expected frame sits in column j % 7.
    const float cellW = 40.0f / 7.0f;
    for (size_t j = 0; j < expected.size(); ++j)
        EXPECT_NEAR (expected[j]->gx, (float) (j % 7) * cellW + 0.075f * cellW, 1e-4f) << j;
}

TEST_F (CanvasSnappingTest, TidyUpKeepsMinimumSizesAndUndoRestoresThePlaces)
{
    auto& f = add (2, 2, 2, 2);
    f.minWidth = 15;
    canvas.tidyUp();
    EXPECT_FLOAT_EQ (f.gw, 15.0f) << "reaches past the 12 columns, as asked";
    canvas.undo();
    // Fetched again, because the undo may have built new frames and left the earlier reference
    // dangling.
    auto& back = *canvas.frames[0];
    EXPECT_FLOAT_EQ (back.gx, 2.0f);
    EXPECT_FLOAT_EQ (back.gw, 2.0f);
}

// Each axis is cut into one equal slot per frame, and the centres go to the slot middles in the
// order the frames already have on that axis. Over 12 columns the middles are 2, 6 and 10, so
// frames 2 wide start at 1, 5 and 9.
TEST_F (CanvasSnappingTest, DistributeSpreadsCentresEvenlyAlongEitherAxis)
{
    auto& a = add (7, 0, 2, 2);
    auto& b = add (0, 3, 2, 2);
    auto& c = add (3, 6, 2, 2);
    canvas.distribute (0);
    EXPECT_FLOAT_EQ (b.gx, 1.0f);
    EXPECT_FLOAT_EQ (c.gx, 5.0f);
    EXPECT_FLOAT_EQ (a.gx, 9.0f);

    canvas.distribute (1); // 8 rows: step 8/3, then kept inside
    EXPECT_NEAR (a.gy, 8.0f / 6.0f - 1.0f, 1e-5f);
    EXPECT_NEAR (b.gy, 4.0f - 1.0f, 1e-5f);
    EXPECT_NEAR (c.gy, 2.5f * 8.0f / 3.0f - 1.0f, 1e-5f);
    canvas.distribute (1); // again: the same places
    EXPECT_NEAR (c.gy, 2.5f * 8.0f / 3.0f - 1.0f, 1e-5f);

    // Kept inside: a 7-row frame in the last slot would reach past the 8 rows.
    c.gh = 7.0f;
    // The last slot's middle is 20/3; a height of 7 centred there would end at 10.17, so the limit
    // of 8 - 7 = 1 takes over.
    canvas.distribute (1);
    EXPECT_FLOAT_EQ (c.gy, 1.0f) << "at most rows - gh";
}

// Mode 0 aligns left, 1 centres, 2 aligns right, and the out-of-range 7 acts like 2. A width of
// 3.5 is centred at (12 - 3.5) / 2 = 4.25. A width of 14 would give a negative start in modes 1
// and 2 and is held at 0.
TEST_F (CanvasSnappingTest, AlignPlacesTheSelectionAgainstTheCanvas)
{
    struct Case
    {
        float gw;
        int mode;
        float gx;
    };
    const Case cases[] = { { 4, 0, 0 }, { 4, 1, 4 }, { 4, 2, 8 }, { 3.5f, 1, 4.25f }, { 3.5f, 7, 8.5f },
                           { 14, 0, 0 }, { 14, 1, 0 }, { 14, 2, 0 } };
    for (const auto& c : cases)
    {
        canvas.clearFrames();
        auto& f = add (5, 1, c.gw, 1);
        add (3, 4, 2, 1); // not selected: stays
        canvas.selectFrame (&f);
        int changes = 0;
        canvas.onLayoutChanged = [&] { ++changes; };
        canvas.alignSelected (c.mode);
        EXPECT_FLOAT_EQ (f.gx, c.gx) << "width " << c.gw << " mode " << c.mode;
        EXPECT_FLOAT_EQ (canvas.frames[1]->gx, 3.0f);
        EXPECT_EQ (changes, 1);
    }
    canvas.clearSelection();
    canvas.onLayoutChanged = [] { FAIL() << "an empty selection changes nothing"; };
    canvas.alignSelected (0);
    canvas.onLayoutChanged = nullptr;
}

// The size is no multiple of any tested step, so the pattern is cut partway at the right and
// bottom. The first dots lie one step in, with none on the left or top edge.
TEST_F (CanvasSnappingTest, GridDotsFromTheTileMatchDotsDrawnOneByOne)
{
    setThemeWithColour (0, 0xFFFF5B5B);
    for (const int step : { 8, 13, 24 })
    {
        canvas.setSize (301, 203);
        canvas.setGridPx (step);
        juce::Image painted (juce::Image::ARGB, 301, 203, true), expected (juce::Image::ARGB, 301, 203, true);
        {
            juce::Graphics g (painted);
            g.fillAll (juce::Colours::darkslateblue);
            canvas.paint (g);
        }
        {
            juce::Graphics g (expected);
            g.fillAll (juce::Colours::darkslateblue);
            const auto& p = themePalette();
            for (int y = step; y < 203; y += step)
                for (int x = step; x < 301; x += step)
                {
                    // The wider background-coloured disc has to go first; drawn second, it would
                    // tint the smaller dot it surrounds.
                    g.setColour (juce::Colour (p.windowBackground).withAlpha ((juce::uint8) 0x73));
                    g.fillEllipse ((float) x - 1.65f, (float) y - 1.65f, 3.3f, 3.3f);
                    g.setColour (juce::Colour (p.text).withAlpha ((juce::uint8) 0x6B));
                    g.fillEllipse ((float) x - 0.95f, (float) y - 0.95f, 1.9f, 1.9f);
                }
        }
        int worst = 0;
        for (int y = 0; y < 203; ++y)
            for (int x = 0; x < 301; ++x)
            {
                const auto a = painted.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }
        EXPECT_LE (worst, 3) << "step " << step;
        harmolux::test::savePng (painted, "canvas-grid-dots-" + juce::String (step) + ".png");
    }
}
