/*
 * Drives the widget canvas through frame creation, layout, dragging, selection, duplication and
 * pop-out windows, with counting widgets in place of real ones. Frames keep their place in grid
 * cells, and pixel bounds are derived from these, so a drag is converted back to cells on release
 * and then laid out again. The canvas is mostly 1200 by 800 with 12 columns and 8 rows, which
 * makes a cell 100 px and lets expected values be read off directly. Docking a pop-out is deferred
 * to the message loop, so those tests pump messages before checking the result.
 */
#include "CanvasTestSupport.h"
#include "canvas/CanvasGeometry.h"
#include "canvas/WidgetCanvas.h"
#include "engine/WidgetTypes.h"
#include "look/ColourMaps.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
// A factory that knows every registered type plus "probe" (a counting widget).
WidgetFactory testFactory()
{
    // "probe" is accepted here without being a registered type, so it shows how the canvas treats
    // an id it has no registry entry for. A null result stands for a type that cannot be built.
    return [] (const juce::String& typeId) -> std::unique_ptr<VizWidget>
    {
        if (typeId == "probe" || findWidgetType (typeId) != nullptr)
            return std::make_unique<CountingWidget>();
        return nullptr;
    };
}

// The cast holds because the test factory builds nothing but counting widgets.
CountingWidget& probeOf (WidgetFrame& f) { return *dynamic_cast<CountingWidget*> (f.widget.get()); }

class WidgetCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.setSize (1200, 800);
        canvas.onWidgetSelected = [this] (VizWidget* w, const juce::String& type, const juce::String&) { selected.push_back ({ w, type }); };
        canvas.onSelectionCleared = [this] { ++cleared; };
        canvas.onLayoutChanged = [this] { ++layoutChanges; };
        canvas.onEditModeChanged = [this] (bool on) { editModes.push_back (on); };
    }

    // Creation returns the widget, so the frame is fetched as the last one in the list. Frames are
    // held by pointer, and references from earlier calls stay valid as more are added. A non-fatal
    // check is used because GoogleTest's fatal ones need a function returning void.
    WidgetFrame& add (const juce::String& type, float gx, float gy, float gw, float gh)
    {
        EXPECT_NE (canvas.createFrame (type, gx, gy, gw, gh, {}), nullptr);
        return *canvas.frames.getLast();
    }

    // A press, a drag step to new bounds and the release, as the frame reports them.
    void moveFrame (WidgetFrame& f, juce::Rectangle<int> to, juce::ModifierKeys mods = leftButton, int zones = 0)
    {
        // The press comes first because it settles the selection, which decides the frames that
        // move along. Zones and snapping are then set by hand, as no real mouse event reaches the
        // frame. Zones of 0 mean a move, others a resize.
        canvas.pressFrame (&f, mods);
        f.dragZones = zones;
        f.snapSuppressed = mods.isCtrlDown();
        f.setBounds (to);
        canvas.dragStep (&f);
        canvas.commitDrag (&f);
    }

    WidgetCanvas canvas { testFactory() };
    std::vector<std::pair<VizWidget*, juce::String>> selected;
    int cleared = 0, layoutChanges = 0;
    std::vector<bool> editModes;
};

TEST (CanvasGrid, GridRectanglesMapToPixelsWithTheGutterInset)
{
    const CanvasGrid grid { 1200, 800, 12, 8 };
    const auto px = grid.toPixels ({ 1.5f, 2.0f, 3.0f, 2.0f });
    // Cells are 1200 / 12 = 100 and 800 / 8 = 100 px, so 1.5 columns start at 150.
    EXPECT_EQ (px, juce::Rectangle<int> (150, 200, 300, 200));
    EXPECT_EQ (insetByGutter (px, 0), px);
    EXPECT_EQ (insetByGutter (px, 8), juce::Rectangle<int> (154, 204, 292, 192));
    // Half the gutter is rounded down before it is taken off each side: 7 gives 3, so the width
    // drops by 6 and not by 7.
    EXPECT_EQ (insetByGutter (px, 7), juce::Rectangle<int> (153, 203, 294, 194));
    EXPECT_EQ (insetByGutter ({ 0, 0, 5, 30 }, 24), juce::Rectangle<int> (12, 12, 0, 6)) << "sizes below 1 become 0";

    // Halves round to even.
    const CanvasGrid odd { 100, 100, 8, 8 }; // cells of 12.5 px
    // One cell of 12.5 becomes 12, while three cells, 37.5, become 38.
    EXPECT_EQ (odd.toPixels ({ 1.0f, 3.0f, 1.0f, 1.0f }), juce::Rectangle<int> (12, 38, 12, 12));
}

TEST (CanvasGrid, ReleasedBoundsSnapToTheGridAndKeepTheFloors)
{
    const CanvasGrid grid { 1200, 800, 12, 8 };

    // Both position and size snap to multiples of 24 px: 137 goes to 144, 61 to 72, 290 to 288 and
    // 150 to 144. Dividing by the 100 px cell gives the grid values.
    auto r = grid.fromPixels ({ 137, 61, 290, 150 }, true, 24);
    ASSERT_TRUE (r.has_value());
    EXPECT_FLOAT_EQ (r->gx, 1.44f);
    EXPECT_FLOAT_EQ (r->gy, 0.72f);
    EXPECT_FLOAT_EQ (r->gw, 2.88f);
    EXPECT_FLOAT_EQ (r->gh, 1.44f);

    EXPECT_FLOAT_EQ (grid.fromPixels ({ 137, 61, 300, 150 }, true, 24)->gw, 3.12f) << "12.5 steps round up";
    EXPECT_FLOAT_EQ (grid.fromPixels ({ 137, 61, 290, 150 }, false, 24)->gx, 1.37f) << "Ctrl held: no snapping";
    // The requested pitch of 4 is raised to 8, and 137 goes to 17 * 8 = 136.
    EXPECT_FLOAT_EQ (grid.fromPixels ({ 137, 61, 290, 150 }, true, 4)->gx, 1.36f) << "the pitch is at least 8";

    EXPECT_FLOAT_EQ (grid.fromPixels ({ 10, 10, 10, 10 }, false, 24)->gw, 0.18f) << "18 px minimum";
    EXPECT_FLOAT_EQ (grid.fromPixels ({ 10, 10, 5000, 10 }, false, 24)->gw, 12.0f) << "never wider than the grid";
    // The size is kept and the position gives way: a 200 px frame can start at 1000 at the latest,
    // which is column 10.
    EXPECT_FLOAT_EQ (grid.fromPixels ({ 1150, -40, 200, 100 }, false, 24)->gx, 10.0f) << "kept inside";
    EXPECT_FLOAT_EQ (grid.fromPixels ({ 1150, -40, 200, 100 }, false, 24)->gy, 0.0f);

    // A grid without width has no cell size to divide by, so there is no result and the caller has
    // to keep what it had.
    EXPECT_FALSE ((CanvasGrid { 0, 800, 12, 8 }.fromPixels ({ 1, 1, 50, 50 }, true, 24).has_value()));
}

TEST_F (WidgetCanvasTest, CreateFrameWiresTheWidgetAndPlacesTheFrame)
{
    // Both fields are written directly, past any clamping in a setter, so the new widget has to
    // cope with out-of-range values.
    canvas.colourMap = 99;
    canvas.globalKey = 40;
    auto* widget = canvas.createFrame ("spectrum", 1.5f, 2.0f, 3.0f, 2.0f, "IBM Plex Mono");
    ASSERT_NE (widget, nullptr);
    auto& frame = *canvas.frames.getLast();

    EXPECT_EQ (frame.displayName, "Spectrum");
    EXPECT_EQ (frame.minWidth, 3);
    EXPECT_EQ (frame.minHeight, 2);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (150, 200, 300, 200));
    EXPECT_EQ (widget->host, &canvas);
    EXPECT_EQ (widget->uid.length(), 32);
    EXPECT_TRUE (widget->uid.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (widget->fontName, "IBM Plex Mono");
    EXPECT_EQ (widget->keyIndex, 23) << "the global key, clamped by the widget";
    // The list also shows that the colour map was handed over exactly once during creation.
    EXPECT_EQ (probeOf (frame).colourMaps, (std::vector<int> { numColourMaps - 1 })) << "an out-of-range map is clamped";
    // In JUCE the last child is drawn in front, so a new frame has to go in below the particle
    // layer.
    EXPECT_EQ (canvas.getChildComponent (canvas.getNumChildComponents() - 1), &canvas.particleLayer)
        << "the particle layer stays on top";

    // A type the factory refuses must leave no empty frame behind, which the count confirms.
    EXPECT_EQ (canvas.createFrame ("hologram", 0, 0, 1, 1, {}), nullptr);
    EXPECT_EQ (canvas.frames.size(), 1);

    canvas.createFrame ("probe", 0, 0, 1, 1, {});
    EXPECT_EQ (canvas.frames.getLast()->displayName, "probe") << "an unknown type is named by its id";
    EXPECT_EQ (canvas.frames.getLast()->minWidth, 1);
}

TEST_F (WidgetCanvasTest, AddingAWidgetCentresItAtItsDefaultSizeAndSelectsIt)
{
    juce::XmlElement defaults ("spectrum");
    defaults.setAttribute ("probe", 7);
    defaults.setAttribute ("glowMode", 0);
    defaults.setAttribute ("accentPaint", "ff00ff00");
    // The callback hands out a pointer to a local element, which therefore has to outlive the add
    // calls. Null means the type has no stored defaults.
    canvas.widgetDefaults = [&] (const juce::String& type) { return type == "spectrum" ? &defaults : nullptr; };

    canvas.addWidgetOfType ("spectrum");
    ASSERT_EQ (canvas.frames.size(), 1);
    auto& f = *canvas.frames[0];
    // The default size is 6 by 3 cells, centred as (12 - 6) / 2 = 3 and (8 - 3) / 2 = 2.5. The
    // position may be fractional.
    EXPECT_FLOAT_EQ (f.gx, 3.0f);
    EXPECT_FLOAT_EQ (f.gy, 2.5f);
    EXPECT_FLOAT_EQ (f.gw, 6.0f);
    EXPECT_FLOAT_EQ (f.gh, 3.0f);
    EXPECT_EQ (probeOf (f).probe, 7);
    EXPECT_EQ (f.widget->glowMode, 0);
    EXPECT_EQ (f.widget->accentPaintText, "ff00ff00");
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected[0].second, "spectrum");

    canvas.addWidgetOfType ("keyboard");
    EXPECT_FLOAT_EQ (canvas.frames[1]->gx, 0.0f) << "a 12-wide widget on 12 columns";

    // Type ids are compared with case, so the capital letter makes this an unknown type.
    canvas.addWidgetOfType ("Keyboard");
    EXPECT_EQ (canvas.frames.size(), 2) << "unknown types add nothing";
}

TEST_F (WidgetCanvasTest, LayoutFollowsGutterAndAnchors)
{
    auto& f = add ("probe", 1.5f, 2.0f, 3.0f, 2.0f);
    canvas.setGutter (8);
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (154, 204, 292, 192));
    canvas.setGutter (99);
    EXPECT_EQ (canvas.gutter, 24);
    canvas.setGutter (0);

    canvas.setSize (600, 400);
    // Cells are now 50 px wide and high, so the same grid rectangle starts at 1.5 * 50 = 75. The
    // grid position is what survives a resize.
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (75, 100, 150, 100)) << "frames follow the canvas size";
    EXPECT_EQ (canvas.particleLayer.getBounds(), canvas.getLocalBounds());
}

TEST_F (WidgetCanvasTest, ReleaseSnapsToTheGridUnlessCtrlWasHeld)
{
    auto& f = add ("probe", 0, 0, 2, 2);
    moveFrame (f, { 137, 61, 290, 150 });
    EXPECT_FLOAT_EQ (f.gx, 1.44f);
    EXPECT_FLOAT_EQ (f.gy, 0.72f);
    EXPECT_FLOAT_EQ (f.gw, 2.88f);
    EXPECT_FLOAT_EQ (f.gh, 1.44f);
    // After the release the bounds are laid out again from the snapped cells, so the frame jumps
    // from 137 to 144.
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (144, 72, 288, 144));
    EXPECT_EQ (layoutChanges, 1);

    moveFrame (f, { 137, 61, 290, 150 }, leftWithCtrl);
    EXPECT_FLOAT_EQ (f.gx, 1.37f);
    EXPECT_EQ (f.getBounds(), juce::Rectangle<int> (137, 61, 290, 150));

    canvas.snapToGrid = false;
    moveFrame (f, { 201, 99, 290, 150 });
    EXPECT_FLOAT_EQ (f.gx, 2.01f) << "with grid snapping off the release keeps the pixels";
}

TEST_F (WidgetCanvasTest, ZeroSizedCanvasLeavesGridRectanglesAlone)
{
    auto& f = add ("probe", 1, 1, 2, 2);
    // With no area the release cannot be converted to cells. The stored grid rectangle must
    // survive, or the frame would be lost when the canvas gets its size back.
    canvas.setSize (0, 0);
    moveFrame (f, { 10, 10, 50, 50 });
    EXPECT_FLOAT_EQ (f.gx, 1.0f);
    EXPECT_FLOAT_EQ (f.gw, 2.0f);
}

TEST_F (WidgetCanvasTest, GroupMoveShiftsEverySelectedFrameByTheSameCells)
{
    canvas.snapToGrid = false; // whole cells in pixels, without the 24 px rounding
    auto& a = add ("probe", 1, 1, 2, 2);
    auto& b = add ("probe", 4, 1, 2, 2);
    auto& c = add ("probe", 9, 5, 2, 2);
    canvas.selectFrame (&a);
    canvas.toggleSelected (&b);
    canvas.pressFrame (&c, leftWithShift);
    ASSERT_EQ (canvas.selection.size(), 3);

    // Drag a by two cells right and one down; c can only go one cell right before the edge.
    moveFrame (a, { 300, 200, 200, 200 });
    EXPECT_FLOAT_EQ (a.gx, 3.0f);
    EXPECT_FLOAT_EQ (a.gy, 2.0f);
    EXPECT_FLOAT_EQ (b.gx, 6.0f);
    EXPECT_FLOAT_EQ (b.gy, 2.0f);
    // Column 9 + 2 would be 11, but a frame two cells wide can start at 10 at most. The limit
    // applies to this frame alone, so the group's spacing may change at an edge.
    EXPECT_FLOAT_EQ (c.gx, 10.0f) << "kept inside the grid";
    EXPECT_FLOAT_EQ (c.gy, 6.0f);
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (600, 200, 200, 200));

    // A resize of one of them moves nobody else.
    moveFrame (a, { 300, 200, 400, 200 }, leftButton, WidgetFrame::zoneRight);
    EXPECT_FLOAT_EQ (a.gw, 4.0f);
    EXPECT_FLOAT_EQ (b.gx, 6.0f);
    EXPECT_FLOAT_EQ (c.gx, 10.0f);
}

TEST_F (WidgetCanvasTest, PressSelectsAndModifiersToggle)
{
    auto& a = add ("probe", 0, 0, 2, 2);
    auto& b = add ("probe", 3, 0, 2, 2);

    canvas.pressFrame (&a, leftButton);
    canvas.pressFrame (&b, leftWithCtrl);
    EXPECT_EQ (canvas.selection.size(), 2);
    EXPECT_TRUE (a.selected && b.selected);
    // A plain press must not reduce the group to one frame, or a group could not be dragged by one
    // of its members.
    canvas.pressFrame (&a, leftButton);
    EXPECT_EQ (canvas.selection.size(), 2) << "pressing a selected frame keeps the group";
    canvas.pressFrame (&a, leftWithShift);
    EXPECT_EQ (canvas.selection, juce::Array<WidgetFrame*> (&b));
    // A null frame stands for a press on empty canvas.
    canvas.pressFrame (nullptr, leftButton);
    EXPECT_TRUE (canvas.selection.isEmpty());
    EXPECT_FALSE (b.selected);
}

TEST_F (WidgetCanvasTest, LeavingEditModeEmptiesTheSelection)
{
    auto& a = add ("probe", 0, 0, 2, 2);
    canvas.setEditMode (true);
    EXPECT_TRUE (a.editMode);
    // Something has to be selected before leaving edit mode, otherwise the empty selection below
    // would prove nothing.
    canvas.selectAll();
    canvas.setEditMode (false);
    EXPECT_TRUE (canvas.selection.isEmpty());
    EXPECT_FALSE (a.selected);
    EXPECT_EQ (editModes, (std::vector<bool> { true, false }));
}

TEST_F (WidgetCanvasTest, LongPressOnEmptyCanvasEntersEditMode)
{
    // Released at once (well before 550 ms, however loaded the machine): no edit mode.
    canvas.mouseDown (mouseEventAt (canvas, { 10, 10 }, leftButton, { 10, 10 }));
    canvas.mouseUp (mouseEventAt (canvas, { 10, 10 }, {}, { 10, 10 }));
    // Timers fire only while messages are pumped. 700 ms is past the 550 ms limit, so a timer left
    // running after the release would have switched the mode by now.
    pumpMessages (700);
    EXPECT_FALSE (canvas.editMode) << "released before 550 ms";

    canvas.mouseDown (mouseEventAt (canvas, { 10, 10 }, leftButton, { 10, 10 }));
    // Waits in small steps for up to 3 seconds, so a slow machine delays the test instead of
    // failing it.
    for (int waited = 0; waited < 3000 && ! canvas.editMode; waited += 50)
        pumpMessages (50);
    EXPECT_TRUE (canvas.editMode);
    canvas.mouseUp (mouseEventAt (canvas, { 10, 10 }, {}, { 10, 10 }));

    auto& a = add ("probe", 0, 0, 2, 2);
    canvas.selectFrame (&a);
    canvas.mouseDown (mouseEventAt (canvas, { 900, 700 }, leftButton, { 900, 700 }));
    EXPECT_TRUE (canvas.selection.isEmpty()) << "in edit mode a press on empty canvas clears the selection";
}

TEST_F (WidgetCanvasTest, LookupsByTypeAndUid)
{
    auto& a = add ("spectrum", 0, 0, 2, 2);
    add ("keyboard", 0, 3, 12, 1);
    auto& c = add ("spectrum", 5, 0, 2, 2);

    const auto refs = canvas.findWidgetsOfType ("spectrum");
    ASSERT_EQ (refs.size(), 2u);
    EXPECT_EQ (refs[0].widget, a.widget.get());
    // Matches come in frame order with the keyboard left out, so the second entry is the frame at
    // column 5.
    EXPECT_FLOAT_EQ (refs[1].gx, 5.0f);
    EXPECT_EQ (canvas.widgetsOfType ("Spectrum").size(), 0u);

    EXPECT_EQ (canvas.findWidgetByUid (c.widget->uid), c.widget.get());
    c.widget->uid.clear();
    EXPECT_EQ (canvas.findWidgetByUid ({}), nullptr) << "an empty uid finds nothing, even a widget with an empty uid";
}

TEST_F (WidgetCanvasTest, DuplicateAtTheCornerStaysInsideWithSettingsAndSource)
{
    // The frame already touches the right and bottom edges, 10 + 2 = 12 and 6 + 2 = 8. A copy
    // shifted to the right or down would leave the grid, so it lands on the source's position.
    auto& a = add ("probe", 10, 6, 2, 2);
    auto& w = probeOf (a);
    w.probe = 42;
    w.setGlow (1, 1.5f);
    w.setAccentPaint ("ff0000ff");
    w.setNoteNames (1);
    w.setMidiSource ("track:student", "Lesson partner");
    canvas.selectFrame (&a);

    canvas.duplicateSelected();
    ASSERT_EQ (canvas.frames.size(), 2);
    auto& copy = *canvas.frames[1];
    EXPECT_FLOAT_EQ (copy.gx, 10.0f);
    EXPECT_FLOAT_EQ (copy.gy, 6.0f);
    // Lookups go by uid, so the copy needs its own even though its settings and MIDI source are
    // taken over.
    EXPECT_NE (copy.widget->uid, w.uid);
    EXPECT_EQ (probeOf (copy).probe, 42);
    EXPECT_EQ (copy.widget->glowMode, 1);
    EXPECT_FLOAT_EQ (copy.widget->glowAmount, 1.5f);
    EXPECT_EQ (copy.widget->accentPaintText, "ff0000ff");
    EXPECT_EQ (copy.widget->noteNames, 1);
    EXPECT_EQ (copy.widget->midiSourceId, "track:student");
    EXPECT_EQ (canvas.selection, juce::Array<WidgetFrame*> (&a)) << "the selection stays on the source";
    EXPECT_EQ (layoutChanges, 1);
}

TEST_F (WidgetCanvasTest, DeleteRemovesTheSelectedFramesOnly)
{
    auto& a = add ("probe", 0, 0, 2, 2);
    add ("probe", 3, 0, 2, 2);
    canvas.selectFrame (&a);
    // Resets the counter so that only the report caused by the deletion is counted.
    cleared = 0;
    canvas.deleteSelected();
    EXPECT_EQ (canvas.frames.size(), 1);
    EXPECT_TRUE (canvas.selection.isEmpty());
    EXPECT_EQ (cleared, 1);
    EXPECT_EQ (layoutChanges, 1);
    canvas.deleteSelected();
    EXPECT_EQ (layoutChanges, 1) << "nothing selected, nothing done";
}

TEST_F (WidgetCanvasTest, GlobalKeyReachesEveryWidgetAndStoredKeysAreFound)
{
    add ("probe", 0, 0, 2, 2);
    canvas.setGlobalKey (-5);
    EXPECT_EQ (canvas.globalKey, -5) << "stored unclamped";
    // The canvas keeps -5 as given, and each widget clamps it to its own key table, here to 0.
    EXPECT_EQ (canvas.frames[0]->widget->keyIndex, 0);
    EXPECT_EQ (canvas.findStoredKey(), -1);
}

class PopOutCanvasTest : public WidgetCanvasTest
{
protected:
    void SetUp() override
    {
        // The skip returns from this function at once, and GoogleTest then leaves out the test
        // body, so no canvas is set up and no window is opened.
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        WidgetCanvasTest::SetUp();
    }
};

TEST_F (PopOutCanvasTest, PoppingOutAndBackMovesTheWidgetBetweenFrameAndWindow)
{
    auto& a = add ("spectrum", 0, 0, 4, 3);
    // Edit mode is switched on before popping out so that the check at the end can show it being
    // applied again to the docked widget.
    canvas.setEditMode (true);
    canvas.selectFrame (&a);
    canvas.popOut (&a);

    ASSERT_TRUE (a.poppedOut);
    ASSERT_NE (a.popOut, nullptr);
    EXPECT_TRUE (canvas.hasPopOuts());
    EXPECT_TRUE (canvas.selection.isEmpty()) << "popping out a selected frame deselects it";
    EXPECT_EQ (a.widget->getParentComponent(), &a.popOut->holder);
    EXPECT_TRUE (a.popBackButton.isVisible());
    EXPECT_EQ (a.popOut->getName(), "Spectrum");

    // The close button twice: the first request docks it, the second finds it docked.
    a.popOut->closeButtonPressed();
    a.popOut->closeButtonPressed();
    // Both requests are still queued here. Pumping runs them in order, and the second must do
    // nothing because the window is already gone.
    pumpMessages (50);
    EXPECT_FALSE (a.poppedOut);
    EXPECT_EQ (a.popOut, nullptr);
    EXPECT_FALSE (canvas.hasPopOuts());
    EXPECT_EQ (a.widget->getParentComponent(), &a);
    // Both start as true, so the false read below must have come from the widget.
    bool interceptsSelf = true, interceptsChildren = true;
    a.widget->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf) << "edit mode is applied again";
}

TEST_F (PopOutCanvasTest, DoubleClickOnTheWidgetInItsWindowDocksItAfterTheClick)
{
    auto& a = add ("spectrum", 0, 0, 4, 3);
    canvas.popOut (&a);
    // The widget object is moved between parents and not rebuilt, so this reference stays valid
    // after docking.
    auto& widget = *a.widget;

    // The frame hears the widget's double-click through its mouse listener.
    a.mouseDoubleClick (mouseEventAt (widget, { 20, 20 }, leftButton, { 20, 20 }, false, 2));
    EXPECT_TRUE (a.poppedOut) << "the window is not deleted inside its own mouse handling";
    pumpMessages (50);
    EXPECT_FALSE (a.poppedOut);
    EXPECT_FALSE (canvas.hasPopOuts());
    EXPECT_EQ (widget.getParentComponent(), &a);
}

TEST_F (PopOutCanvasTest, DeletingAPoppedOutFrameClosesItsWindowFirst)
{
    auto& a = add ("spectrum", 0, 0, 4, 3);
    add ("probe", 5, 0, 2, 2);
    canvas.popOut (&a);
    auto* window = a.popOut;
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed(); // a close request already on its way

    canvas.selectAll();
    ASSERT_EQ (canvas.selection.size(), 2) << "popped-out frames are included";
    // The window holds the frame's widget, so it has to close before the frame and widget are
    // deleted.
    canvas.deleteSelected();

    EXPECT_EQ (canvas.frames.size(), 0);
    EXPECT_FALSE (canvas.hasPopOuts()) << "no window is left holding a deleted widget";
    pumpMessages (50); // the stale close request finds no frame
    EXPECT_FALSE (canvas.hasPopOuts());
}

TEST_F (PopOutCanvasTest, ClearingFramesBringsEveryWidgetBack)
{
    auto& a = add ("spectrum", 0, 0, 4, 3);
    canvas.popOut (&a);
    // Clearing does not need a docking step beforehand: it closes the windows itself and then
    // drops the frames.
    canvas.clearFrames();
    EXPECT_FALSE (canvas.hasPopOuts());
    EXPECT_EQ (canvas.frames.size(), 0);
}

TEST_F (PopOutCanvasTest, DestroyingTheCanvasWithAnOpenWindowIsSafe)
{
    // Kept on the heap so that it can be destroyed in the middle of the test, while its window is
    // open and a close request is queued.
    auto other = std::make_unique<WidgetCanvas> (testFactory());
    other->setSize (800, 600);
    other->createFrame ("spectrum", 0, 0, 4, 3, {});
    other->popOut (other->frames[0]);
    other->frames[0]->popOut->closeButtonPressed();
    other.reset();
    pumpMessages (50); // the close request arrives after the canvas is gone
    // There is no state left to inspect, so the test passes by getting this far without a crash.
    SUCCEED();
}
} // namespace
