/*
 * Drives a canvas frame with synthetic mouse events and direct state changes, then checks its
 * bounds, its child widget and its callbacks. The fixture builds one docked frame and turns its
 * callbacks into counters and a list of menu points. A gesture has to run as press, dragTo,
 * release, because a drag is measured from the bounds stored at the press. The zone, cursor and
 * pop-out size rules are called directly, without a frame. The last test opens a real window, so
 * it needs a display and a running message loop.
 */
#include "CanvasTestSupport.h"
#include "canvas/WidgetFrame.h"
#include "canvas/WidgetPopOut.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
class WidgetFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto w = std::make_unique<CountingWidget>();
        // The pointer is taken before ownership moves into the frame, so it is usable only while
        // the frame keeps the widget.
        widget = w.get();
        frame = std::make_unique<WidgetFrame> (std::move (w), "spectrum", "Spectrum", 3, 2);
        frame->setBounds (50, 40, 100, 60);
        frame->onPressed = [this] (WidgetFrame*, const juce::ModifierKeys&) { ++pressed; };
        frame->onMoveFinished = [this] (WidgetFrame*) { ++moveFinished; };
        frame->onClicked = [this] (WidgetFrame*) { ++clicked; };
        frame->onDragging = [this] (WidgetFrame*) { ++dragSteps; };
        frame->onOpenSettings = [this] (WidgetFrame*) { ++settings; };
        frame->onBringBack = [this] (WidgetFrame*) { ++bringBacks; };
        frame->onContextMenu = [this] (WidgetFrame*, juce::Point<int> p) { menuPoints.push_back (p); };
    }

    void press (juce::Point<int> p, juce::ModifierKeys mods = leftButton) { frame->mouseDown (mouseEventAt (*frame, p, mods, p)); }
    void dragTo (juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods = leftButton)
    {
        // Positions are in the frame's coordinates at the time of the event, as JUCE gives them.
        const auto shift = frame->getPosition() - frame->boundsAtPress.getPosition();
        // Both points lose the same shift, so the distance dragged stays to - from wherever the
        // frame is now. With the frame moved from x 50 to x 130 the shift is 80, and a drag from 4
        // to 204 is sent as -76 to 124.
        frame->mouseDrag (mouseEventAt (*frame, to - shift, mods, from - shift, true));
    }
    void release (juce::Point<int> p, bool dragged) { frame->mouseUp (mouseEventAt (*frame, p, {}, p, dragged)); }

    CountingWidget* widget = nullptr;
    std::unique_ptr<WidgetFrame> frame;
    int pressed = 0, moveFinished = 0, clicked = 0, dragSteps = 0, settings = 0, bringBacks = 0;
    std::vector<juce::Point<int>> menuPoints;
};

TEST (WidgetFrameZones, PointsNearEdgesPickZonesAndCursors)
{
    struct Case { juce::Point<int> p; int zones; juce::MouseCursor::StandardCursorType cursor; };
    // Several points sit right at the limit of the 8 px edge band. In a 100 x 60 frame, x = 8 is
    // still left, x = 92 (100 - 8) is already right, y = 52 (60 - 8) is already bottom, and (9, 9)
    // belongs to no edge.
    const Case cases[] = {
        { { 4, 4 },   WidgetFrame::zoneLeft | WidgetFrame::zoneTop,     juce::MouseCursor::TopLeftCornerResizeCursor },
        { { 96, 4 },  WidgetFrame::zoneRight | WidgetFrame::zoneTop,    juce::MouseCursor::TopRightCornerResizeCursor },
        { { 4, 56 },  WidgetFrame::zoneLeft | WidgetFrame::zoneBottom,  juce::MouseCursor::BottomLeftCornerResizeCursor },
        { { 96, 56 }, WidgetFrame::zoneRight | WidgetFrame::zoneBottom, juce::MouseCursor::BottomRightCornerResizeCursor },
        { { 8, 30 },  WidgetFrame::zoneLeft,                            juce::MouseCursor::LeftRightResizeCursor },
        { { 92, 30 }, WidgetFrame::zoneRight,                           juce::MouseCursor::LeftRightResizeCursor },
        { { 50, 52 }, WidgetFrame::zoneBottom,                          juce::MouseCursor::UpDownResizeCursor },
        { { 50, 30 }, 0,                                                juce::MouseCursor::DraggingHandCursor },
        { { 9, 9 },   0,                                                juce::MouseCursor::DraggingHandCursor },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p.toString());
        EXPECT_EQ (WidgetFrame::zonesAt (c.p, 100, 60), c.zones);
        EXPECT_EQ (WidgetFrame::cursorForZones (c.zones), c.cursor);
    }
    // All bands overlap here: 8 is the last left and top value, and 16 - 8 = 8 is also the first
    // right and bottom value.
    EXPECT_EQ (WidgetFrame::zonesAt ({ 8, 8 }, 16, 16), 15) << "a tiny frame is all edges";
}

TEST_F (WidgetFrameTest, EditModeStopsTheWidgetTakingClicksAndInsetsIt)
{
    EXPECT_EQ (widget->getBounds(), juce::Rectangle<int> (0, 0, 100, 60));
    frame->setEditMode (true);
    // Both start as true, so the false checks pass only if the call wrote them.
    bool interceptsSelf = true, interceptsChildren = true;
    widget->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);
    EXPECT_EQ (widget->getBounds(), juce::Rectangle<int> (1, 1, 98, 58));

    frame->setEditMode (false);
    widget->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_TRUE (interceptsSelf);
}

TEST_F (WidgetFrameTest, PressOutsideEditModeDoesNothingButRightPressOpensTheMenu)
{
    press ({ 50, 30 });
    EXPECT_EQ (pressed, 0);

    // A right press on the widget itself, as the frame hears it through its mouse listener.
    frame->mouseDown (mouseEventAt (*widget, { 10, 12 }, rightButton, { 10, 12 }));
    ASSERT_EQ (menuPoints.size(), 1u);
    EXPECT_EQ (menuPoints[0], juce::Point<int> (60, 52)) << "canvas coordinates: widget point plus frame position";
}

TEST_F (WidgetFrameTest, ResizeFromTheLeftStopsAt20PxWithTheRightEdgeFixed)
{
    frame->setEditMode (true);
    press ({ 4, 30 });
    EXPECT_EQ (pressed, 1);
    EXPECT_EQ (frame->dragZones, WidgetFrame::zoneLeft);

    // Moving 200 px would put the left edge at 250, beyond the right edge at 150. It stops at 150
    // - 20 = 130 instead.
    dragTo ({ 4, 30 }, { 204, 30 });
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (130, 40, 20, 60));
    EXPECT_EQ (dragSteps, 1);

    release ({ 24, 30 }, true);
    EXPECT_EQ (moveFinished, 1);
    EXPECT_EQ (clicked, 0);
}

TEST_F (WidgetFrameTest, ResizeFromTheBottomStopsAt16PxWithTheTopFixed)
{
    frame->setEditMode (true);
    press ({ 50, 56 });
    // The mouse goes up 456 px, which would give a height of 60 - 456 = -396, so the lower limit
    // of 16 applies.
    dragTo ({ 50, 56 }, { 50, -400 });
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (50, 40, 100, 16));
}

TEST_F (WidgetFrameTest, CtrlDuringADragSuppressesSnapping)
{
    frame->setEditMode (true);
    press ({ 96, 56 });
    EXPECT_EQ (frame->dragZones, WidgetFrame::zoneRight | WidgetFrame::zoneBottom);
    // The drag is 30 px right and 10 px down, so with snapping off 100 x 60 must become exactly
    // 130 x 70.
    dragTo ({ 96, 56 }, { 126, 66 }, leftWithCtrl);
    EXPECT_TRUE (frame->snapSuppressed);
    EXPECT_EQ (frame->getBounds(), juce::Rectangle<int> (50, 40, 130, 70));
    dragTo ({ 96, 56 }, { 120, 66 });
    EXPECT_FALSE (frame->snapSuppressed) << "only the latest drag step counts";
}

TEST_F (WidgetFrameTest, ReleaseWithoutADragIsAClickAndDoubleClickOpensSettings)
{
    frame->setEditMode (true);
    press ({ 50, 30 });
    EXPECT_EQ (frame->dragZones, 0);
    release ({ 50, 30 }, false);
    EXPECT_EQ (clicked, 1);
    EXPECT_EQ (moveFinished, 0);

    frame->mouseDoubleClick (mouseEventAt (*frame, { 50, 30 }, leftButton, { 50, 30 }, false, 2));
    EXPECT_EQ (settings, 1);

    frame->setEditMode (false);
    frame->mouseDoubleClick (mouseEventAt (*frame, { 50, 30 }, leftButton, { 50, 30 }, false, 2));
    EXPECT_EQ (settings, 1) << "outside edit mode a double-click does nothing";
}

TEST_F (WidgetFrameTest, GearShowsOnlyOnASelectedDockedFrameOfAtLeast66By44)
{
    frame->setEditMode (true);
    frame->setSelected (true);

    struct Case { int w, h; bool shown; };
    // The second and third cases each miss the smallest size by one pixel in one direction. The
    // 200 x 100 case must stay last, because the bounds check after the loop relies on it: 200 -
    // 22 - 8 = 170.
    for (const auto& c : { Case { 66, 44, true }, Case { 65, 44, false }, Case { 66, 43, false }, Case { 200, 100, true } })
    {
        frame->setSize (c.w, c.h);
        EXPECT_EQ (frame->gearButton.isVisible(), c.shown) << c.w << " x " << c.h;
    }
    EXPECT_EQ (frame->gearButton.getBounds(), juce::Rectangle<int> (170, 8, 22, 22));

    frame->setSelected (false);
    EXPECT_FALSE (frame->gearButton.isVisible());
    frame->setSelected (true);
    frame->setEditMode (false);
    EXPECT_FALSE (frame->gearButton.isVisible());
    frame->setEditMode (true);
    // Setting the flag does not update the button, so refreshGearButton() is called by hand before
    // the check.
    frame->poppedOut = true;
    frame->refreshGearButton();
    EXPECT_FALSE (frame->gearButton.isVisible()) << "never on a popped-out frame";
}

TEST_F (WidgetFrameTest, PopBackButtonSitsBelowTheCentreOfThePlaceholder)
{
    // The flag must be set before the size, because the size change is what lays out the button.
    frame->poppedOut = true;
    frame->setSize (200, 40);
    // The button is centred across: (200 - 150) / 2 = 25. In the 100 px frame 150 does not fit, so
    // it shrinks to 96 with 2 px left on each side.
    EXPECT_EQ (frame->popBackButton.getBounds(), juce::Rectangle<int> (25, 26, 150, 30));
    frame->setSize (100, 20);
    EXPECT_EQ (frame->popBackButton.getBounds(), juce::Rectangle<int> (2, 13, 96, 12));

    frame->mouseDoubleClick (mouseEventAt (*frame, { 5, 5 }, leftButton, { 5, 5 }, false, 2));
    EXPECT_EQ (bringBacks, 1);

    frame->setEditMode (true);
    press ({ 50, 10 });
    EXPECT_EQ (pressed, 0) << "left presses do nothing while popped out";
}

TEST (WidgetPopOutSize, MarginCapsAndFloor)
{
    // The content gains 16 px each way before the limits apply: 100 x 50 becomes 116 x 66 and is
    // raised to 200 x 120, while 400 x 300 needs no limit.
    EXPECT_EQ (WidgetPopOut::contentSizeFor (100, 50, juce::Rectangle<int> (0, 0, 1920, 1040)), juce::Point<int> (200, 120));
    // Width and height are capped separately, at 1766 of 1920 and 884 of 1040, so the 3:2 shape is
    // not kept. With no display area, as in the last case, there is no cap.
    EXPECT_EQ (WidgetPopOut::contentSizeFor (3000, 2000, juce::Rectangle<int> (0, 0, 1920, 1040)), juce::Point<int> (1766, 884));
    EXPECT_EQ (WidgetPopOut::contentSizeFor (400, 300, juce::Rectangle<int> (0, 0, 1920, 1040)), juce::Point<int> (416, 316));
    EXPECT_EQ (WidgetPopOut::contentSizeFor (3000, 2000, std::nullopt), juce::Point<int> (3016, 2016));
}

TEST (WidgetPopOut, HoldsTheWidgetSafelyAndPostsCloseRequests)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto widget = std::make_unique<CountingWidget>();
    int closes = 0;
    {
        // The window gets a plain pointer and the test keeps ownership, which lets the widget be
        // destroyed before the window below.
        WidgetPopOut window ("Spectrum", widget.get(), 300, 200, false);
        window.onClose = [&] { ++closes; };
        EXPECT_EQ (widget->getParentComponent(), &window.holder);
        EXPECT_EQ (window.holder.getWidth(), 316);
        EXPECT_EQ (window.holder.getHeight(), 216);
        EXPECT_EQ (widget->getBounds(), juce::Rectangle<int> (8, 8, 300, 200));

        window.closeButtonPressed();
        window.closeButtonPressed();
        EXPECT_EQ (closes, 0) << "never inside the window's own callback";
        // Each press queues a request of its own, so running the message loop gives two calls, not
        // one merged call.
        pumpMessages (50);
        EXPECT_EQ (closes, 2);

        widget.reset(); // the widget goes while still shown: the holder must not keep a dangling pointer
        EXPECT_EQ (window.holder.widget, nullptr);
        window.holder.setSize (100, 100); // relayout with no widget
    }
}
} // namespace
