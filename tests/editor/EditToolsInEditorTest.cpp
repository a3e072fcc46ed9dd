/*
 * Drives the edit tools of a running editor and checks what reaches the canvas, the processor's
 * preferences and the screen. The fixture turns pointer gestures into events sent through the
 * window, in editor coordinates, and finds its own way into edit mode by holding the button on
 * empty canvas. The gesture tests go through that path, while the callback and picture tests
 * switch edit mode directly and call the handlers or resize the editor. The theme is shared by the
 * whole process, so the test that changes it has to put it back.
 */
#include "editor/EditorRig.h"
#include "support/HangGuard.h"

using namespace editortest;

namespace
{
// The real editor in a desktop window, driven by pointer events through its window.
class EditToolsInEditorTest : public EditorOnDesktopTest
{
protected:
    // A move without buttons comes first, so the pointer already rests at the spot when the left
    // button goes down. Each press needs a release() after it, or the button stays held for the
    // next event.
    void press (juce::Point<int> p)
    {
        send (p, {});
        send (p, juce::ModifierKeys::leftButtonModifier);
    }
    void release (juce::Point<int> p)
    {
        send (p, {});
        time += 400; // the next press is no double click
    }
    // Events are sent in editor coordinates, so a point inside a frame has to be converted before
    // it can be pressed.
    juce::Point<int> inEditor (WidgetFrame& f, juce::Point<int> local) { return rig->editor->getLocalPoint (&f, local); }

    // Searches upwards from the bottom in steps of 10 pixels for a point where the canvas itself
    // is hit and no frame covers it. An ASSERT in here leaves only this helper, and the result of
    // the wait is not passed on, so callers check editMode themselves.
    void enterEditModeByLongPress()
    {
        auto& canvas = rig->canvas();
        juce::Point<int> empty;
        bool found = false;
        for (int y = canvas.getHeight() - 5; y > 5 && ! found; y -= 10)
            for (int x = 5; x < canvas.getWidth() - 5 && ! found; x += 10)
                if (canvas.getComponentAt (x, y) == &canvas)
                {
                    empty = rig->editor->getLocalPoint (&canvas, juce::Point<int> (x, y));
                    found = true;
                }
        ASSERT_TRUE (found) << "no empty canvas to press on";
        press (empty);
        // The button stays down while messages are pumped, since the long press can only be
        // recognised as time passes. The guard ends the wait if edit mode never comes.
        harmolux::test::pumpUntil ([&] { return canvas.editMode; }, harmolux::test::hangGuardMs);
        release (empty);
    }
};
} // namespace

TEST_F (EditToolsInEditorTest, LongPressShowsTheEditBarAndAddWidgetOpensThePalette)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    EXPECT_FALSE (e.editBar.isVisible());
    enterEditModeByLongPress();
    ASSERT_TRUE (canvas.editMode);
    EXPECT_TRUE (e.editBar.isVisible());
    // The bar takes 44 pixels from y 46, which is why the canvas starts at 46 + 44 = 90.
    EXPECT_EQ (e.editBar.getBounds(), juce::Rectangle<int> (0, 46, 1100, 44));
    EXPECT_EQ (canvas.getY(), 90) << "the canvas starts under the edit bar";
    ASSERT_NE (e.editBar.widthField, nullptr);
    EXPECT_EQ (e.editBar.widthField->getText(), "1100");

    click (e.editBar.addButton);
    ASSERT_TRUE (e.widgetPalette.isVisible());
    EXPECT_EQ (e.editBar.addButton.getVariant(), 0);
    // The palette keeps 14 pixels from the canvas edges: its top is 90 + 14 = 104, and its height
    // is the canvas height less 14 above and 14 below, but at most 675.
    EXPECT_EQ (e.widgetPalette.getBounds(), juce::Rectangle<int> (14, 104, 210, juce::jmin (canvas.getHeight() - 28, 675)));

    const int before = canvas.frames.size();
    auto* tile = e.widgetPalette.tileFor ("pianoRoll");
    ASSERT_NE (tile, nullptr);
    // The click goes through the window at the tile's real position, so the tile is scrolled into
    // view first, with 10 pixels left above it.
    e.widgetPalette.viewport.setViewPosition (0, tile->getY() - 10);
    click (*tile);
    ASSERT_EQ (canvas.frames.size(), before + 1);
    auto* added = canvas.frames.getLast();
    EXPECT_EQ (added->typeId, "pianoRoll");
    EXPECT_EQ (canvas.selection.size(), 1);
    EXPECT_TRUE (canvas.selection.contains (added));
    EXPECT_NEAR (added->gx + added->gw / 2.0f, (float) canvas.cols / 2.0f, 0.01f) << "centred";
    EXPECT_TRUE (e.presetDirty);

    // A second click on ADD WIDGET closes the palette; leaving edit mode hides the bar.
    click (e.editBar.addButton);
    EXPECT_FALSE (e.widgetPalette.isVisible());
    canvas.setEditMode (false);
    EXPECT_FALSE (e.editBar.isVisible());
}

TEST_F (EditToolsInEditorTest, DragWithSnapOffShowsGuidesAndGapMarkers)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    canvas.clearFrames();
    // The badges cover columns 1 to 3 and 8 to 10, which leaves a gap of 5 columns. The chord name
    // is 2 wide, so equal gaps are 1.5 columns each and put it at column 4.5.
    canvas.createFrame ("keyBadge", 1, 3, 2, 2, {});
    canvas.createFrame ("keyBadge", 8, 3, 2, 2, {});
    canvas.createFrame ("chordName", 4, 0, 2, 2, {});
    canvas.setGutter (0);
    canvas.layoutFrames();
    enterEditModeByLongPress();
    ASSERT_TRUE (canvas.editMode);
    click (e.editBar.snapButton);
    ASSERT_FALSE (canvas.snapToGrid);
    EXPECT_FALSE (rig->processor().editSnap);

    // Drag the chord name down between the two badges, its top level with theirs.
    auto& moving = *canvas.frames[2];
    auto& left = *canvas.frames[0];
    auto& right = *canvas.frames[1];
    const auto start = inEditor (moving, moving.getLocalBounds().getCentre());
    const int gapMiddle = (left.getRight() + right.getX()) / 2;
    // The drag holds the frame by its centre and aims 4 pixels left of the middle and 2 pixels too
    // low. Without the pull of the guides the two gaps would differ by 8 pixels, so the check
    // below, which allows 1, proves the pull.
    const auto target = juce::Point<int> (gapMiddle - 4, left.getY() + moving.getHeight() / 2 + 2);
    const auto to = rig->editor->getLocalPoint (&canvas, target);
    press (start);
    // Eight moves with the button held, the last of them exactly on the target.
    for (int i = 1; i <= 8; ++i)
        send (start + (to - start) * i / 8, juce::ModifierKeys::leftButtonModifier);

    // The picture has to be taken before the release, which clears the guides.
    const auto picture = snapshotOf (e);
    harmolux::test::savePng (picture, "edit-drag-guides.png");
    EXPECT_FALSE (canvas.guides.empty());
    ASSERT_EQ (canvas.gapMarkers.size(), 2u) << moving.getBounds().toString() << " between " << left.getRight() << " and " << right.getX();
    EXPECT_LE (std::abs ((moving.getX() - left.getRight()) - (right.getX() - moving.getRight())), 1) << "equal gaps";
    const auto accent = juce::Colour (themePalette().accent);
    const auto& marker = canvas.gapMarkers[0];
    // Markers are in canvas coordinates and the picture shows the whole editor, so the canvas
    // origin is added. The extra 3 and 2 pixels step inside the marker, away from its edge.
    const auto markerPixel = picture.getPixelAt ((int) marker.x + canvas.getX() + 3, (int) marker.y + canvas.getY() + 2);
    EXPECT_LT (std::abs (markerPixel.getRed() - accent.getRed()) + std::abs (markerPixel.getGreen() - accent.getGreen()), 60)
        << "a gap marker is drawn in the accent";

    release (to);
    EXPECT_TRUE (canvas.guides.empty()) << "the guides go with the release";
}

TEST_F (EditToolsInEditorTest, EditBarCallbacksReachCanvasAndPreferences)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    canvas.setEditMode (true);

    struct Case
    {
        int px, canvasGrid, stored;
    };
    // The canvas keeps its grid between 8 and 48 pixels, while the preference stores the number as
    // it was given: 4 gives a grid of 8 and is stored as 4, 60 gives 48 and is stored as 60.
    for (const auto c : { Case { 4, 8, 4 }, Case { 30, 30, 30 }, Case { 60, 48, 60 } })
    {
        e.editBar.onGridChanged (c.px);
        EXPECT_EQ (canvas.gridPx, c.canvasGrid) << c.px;
        EXPECT_EQ (rig->processor().editGridPx, c.stored) << c.px;
    }

    e.editBar.onRatioChanged (0.0);
    EXPECT_TRUE (e.presetDirty) << "Free still marks the preset changed";

    // An unknown type adds nothing but still marks the preset changed.
    e.setPresetDirty (false);
    const int before = canvas.frames.size();
    e.widgetPalette.onAddWidget ("noSuchWidget");
    EXPECT_EQ (canvas.frames.size(), before);
    EXPECT_TRUE (e.presetDirty);

    // ADD WIDGET outside edit mode leaves the palette closed.
    canvas.setEditMode (false);
    e.editBar.onAddWidget();
    EXPECT_FALSE (e.paletteOpen);
}

TEST_F (EditToolsInEditorTest, EditBarPictures)
{
    auto& e = *rig->editor;
    rig->canvas().setEditMode (true);
    for (int mode : { 0, 1 })
    {
        setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
        e.refreshLookAndFeel();
        for (int width : { 1100, 900, 620 })
        {
            e.setSize (width, 740);
            harmolux::test::pumpMessages (20);
            const auto picture = snapshotOf (e.editBar);
            harmolux::test::savePng (picture, "edit-bar-" + juce::String (mode == 0 ? "dark-" : "light-") + juce::String (width) + ".png");
            EXPECT_EQ (picture.getPixelAt (width - 1, 10), juce::Colour (themePalette().barBackground)) << width;
            EXPECT_EQ (e.editBar.gridSlider.isVisible(), width > 919) << width;
            // 620 is the boundary itself, so the button is expected to keep its text at all three
            // widths.
            EXPECT_EQ (e.editBar.tidyButton.isIconOnly(), width < 620) << width;
            EXPECT_TRUE (e.editBar.addButton.getRight() <= width - 12) << width;
        }
    }
    // The theme outlives this test's editor, so the dark one is put back for the tests that
    // follow.
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}
