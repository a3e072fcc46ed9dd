// The widget inspector in the real editor: opened by a frame's gear, following the selection,
// handing its settings to the selected widget, and its pictures.
//
// The colour picker's call-out closes itself while another program's window holds the X input
// focus, and the focus mode's leave button hands the keyboard focus back to the editor: those
// cases run in a child process on an X server of their own, as a display has one input focus and
// other test processes' windows on the shared one can take it.

#include "editor/EditorRig.h"
#include "canvas/LayoutStore.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"

using namespace editortest;

namespace
{
// Starts each case from a known canvas: frame 0 is a keyboard, frame 1 a chord name, and edit mode
// is on.
class InspectorInEditorFixture : public EditorOnDesktopTest
{
protected:
    void SetUp() override
    {
        EditorOnDesktopTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this check the code below would go on with a rig that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;

        auto& canvas = rig->canvas();
        // Whatever layout the editor starts with is dropped, so that the indices used by frame()
        // are fixed by the two calls below.
        canvas.clearFrames();
        // Both left of where the inspector opens.
        canvas.createFrame ("keyboard", 0, 4, 6, 2, {});
        canvas.createFrame ("chordName", 2, 0, 4, 3, {});
        canvas.layoutFrames();
        canvas.setEditMode (true);
        harmolux::test::pumpMessages (20);
    }

    // Looks the frame up on each call, so the index counts in the canvas's present order. Adding
    // at the end keeps 0 and 1 valid; removing or reordering earlier frames would not.
    WidgetFrame& frame (int i) { return *rig->canvas().frames[i]; }
};

/** The inspector in the editor on the child's private display, with the editor's window holding
    the input focus (the program is then the foreground one, which the picker's call-out needs). */
class InspectorInEditorChild : public InspectorInEditorFixture
{
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so that the home folder is settled before an editor is
        // built. In an ordinary run it returns false and the case skips itself.
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of InspectorInEditorFocus.OnADisplayOfItsOwn";
        InspectorInEditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Needs the editor that the base SetUp has made. A fatal assertion here stops the case
        // before its body can fail for lack of focus.
        ASSERT_TRUE (harmolux::test::holdInputFocus (*rig->editor));
    }
};
} // namespace

// The run in which the child cases do their work; started directly, they skip. The argument is a
// test filter with patterns split by a colon, so a new child fixture has to be added here or its
// cases are skipped in every run.
TEST (InspectorInEditorFocus, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("InspectorInEditorChild.*:FocusLeaveInEditorChild.*");
}

// Follows one inspector through opening, retargeting and three ways of closing. The order matters,
// as each step starts from the selection and the open or closed state that the step before left.
TEST_F (InspectorInEditorFixture, GearOpensAndClosesAndSelectionRetargets)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    ASSERT_FALSE (e.inspector.isVisible());

    // A click on a widget selects it and leaves the inspector closed.
    click (frame (0));
    ASSERT_TRUE (canvas.selection.contains (&frame (0)));
    EXPECT_FALSE (e.inspector.isVisible());

    ASSERT_TRUE (frame (0).gearButton.isVisible());
    click (frame (0).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    EXPECT_EQ (e.inspector.title.getText(), "Keyboard");
    // The editor is 1100 wide, so x is 726 and the 360 px panel ends at 1086, 14 px from the right
    // edge. The height is worked out from the canvas height less 28, which is 14 px above and
    // below.
    EXPECT_EQ (e.inspector.getBounds(),
               juce::Rectangle<int> (1100 - 374, canvas.getY() + 14, 360, e.inspector.preferredHeight (canvas.getHeight() - 28)));

    // Another single selection retargets the open inspector.
    click (frame (1));
    EXPECT_TRUE (e.inspector.isVisible());
    EXPECT_EQ (e.inspector.title.getText(), "Chord Name");

    // The gear again closes it; the close box and a cleared selection close it too.
    click (frame (1).gearButton);
    EXPECT_FALSE (e.inspector.isVisible());
    click (frame (1).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    // The close box is an area inside the inspector and not a component to click, so its centre is
    // converted to the editor's coordinates first.
    clickAt (e.getLocalPoint (&e.inspector, e.inspector.getCloseBox().getCentre()));
    EXPECT_FALSE (e.inspector.isVisible());
    click (frame (1).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    canvas.clearSelection();
    EXPECT_FALSE (e.inspector.isVisible());
}

// Checks two separate effects of a font change: the layout file follows each change at once, while
// the undo stack joins changes that come quickly after one another.
TEST_F (InspectorInEditorFixture, FontChangesWriteLayoutAtOnceAndCoalesceIntoOneUndoStep)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    juce::uint32 now = 100000;
    // A clock moved by hand lets the test cross the 1500 ms limit exactly, without waiting and
    // without a slow machine splitting the undo step.
    canvas.millisecondClock = [&] { return now; };
    click (frame (0));
    click (frame (0).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    // The flag and the file are reset after the clicks, so what is found later was caused by the
    // font changes and not by selecting the frame or opening the inspector.
    e.setPresetDirty (false);
    layoutFile().deleteFile();
    const int undoBefore = canvas.undoStack.size();

    auto& fonts = e.inspector.fontFamilies;
    ASSERT_GE (fonts.size(), 2);
    // Ids 2 and 3 alternate and stand for fonts[0] and fonts[1], so each pass is a real change.
    // The fifth pass has i = 4, id 2, and leaves fonts[0].
    for (int i = 0; i < 5; ++i)
    {
        now += 1000; // each within 1500 ms of the one before
        e.inspector.fontCombo.setSelectedId (2 + (i % 2), juce::sendNotificationSync);
        ASSERT_TRUE (layoutFile().existsAsFile()) << "layout.xml is written at once";
        // The file was deleted only once, before the loop, so its existence proves just the first
        // write. The font name in its text proves the later ones.
        EXPECT_TRUE (layoutFile().loadFileAsString().contains ("font=\"" + fonts[i % 2] + "\"")) << i;
    }
    EXPECT_EQ (frame (0).widget->fontName, fonts[0]);
    EXPECT_TRUE (e.presetDirty);
    // The limit counts from the change before, not from the first: the changes come at 101000 to
    // 105000, 4000 ms in all, yet each gap is 1000 and they stay one step.
    EXPECT_EQ (canvas.undoStack.size(), undoBefore + 1) << "five quick changes make one undo step";

    // 1600 ms is past the limit, so this change opens a second undo step. Id 1 stands for no font
    // of the widget's own, which is stored as an empty name.
    now += 1600;
    e.inspector.fontCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (canvas.undoStack.size(), undoBefore + 2);
    EXPECT_TRUE (frame (0).widget->fontName.isEmpty());

    // With two frames selected the inspector's settings change nothing.
    canvas.selectAll();
    // Calls the callback itself, so the test reaches the editor's handling whatever the inspector
    // shows for two frames. The name is empty beforehand, so a wrongly applied fonts[1] would
    // show.
    e.inspector.onFontChanged (fonts[1]);
    EXPECT_TRUE (frame (0).widget->fontName.isEmpty());
}

// Goes the whole way round: settings changed on one widget, stored under its type by the
// inspector's button, then found on a new widget of the same type added through the palette's
// callback.
TEST_F (InspectorInEditorFixture, SaveAsDefaultIsUsedByThePalette)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    click (frame (0));
    click (frame (0).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    frame (0).widget->setNoteNames (2);
    frame (0).widget->setGlow (1, 0.5f);

    click (e.inspector.saveDefaultButton);
    EXPECT_EQ (e.recordOverlay.getToast().getText(), "Saved as the default keyboard");
    ASSERT_NE (rig->processor().getWidgetDefaults ("keyboard"), nullptr);

    e.widgetPalette.onAddWidget ("keyboard");
    auto* added = canvas.frames.getLast();
    ASSERT_EQ (added->typeId, "keyboard");
    // Makes sure that the checks below read the new frame and not the one whose settings were
    // saved, which would pass without any default.
    EXPECT_NE (added, &frame (0));
    EXPECT_EQ (added->widget->noteNames, 2);
    EXPECT_EQ (added->widget->glowMode, 1);
    EXPECT_NEAR (added->widget->glowAmount, 0.5f, 0.001f);

    // Duplicate and Remove act on the selection.
    const int count = canvas.frames.size();
    click (e.inspector.duplicateButton);
    EXPECT_EQ (canvas.frames.size(), count + 1);
    // The count returns to where it was, so the removal took exactly one frame and not both the
    // original and its copy.
    click (e.inspector.removeButton);
    EXPECT_EQ (canvas.frames.size(), count);
}

TEST_F (InspectorInEditorChild, PickerOpensAtThePaintAndReportsAnOpaquePaint)
{
    auto& e = *rig->editor;
    click (frame (0));
    // The paint is set before the gear is clicked, so the inspector opens with the custom entry
    // already chosen.
    frame (0).widget->setAccentPaint ("FF2288EE");
    click (frame (0).gearButton);
    ASSERT_TRUE (e.inspector.isVisible());
    ASSERT_TRUE (e.inspector.accentCombo.isVisible());

    EXPECT_EQ (e.inspector.accentCombo.getSelectedId(), WidgetInspector::customColourId);
    // A combo box sends no notification when the id it already has is set again. Moving to id 1
    // silently first makes the next line a change, which opens the picker.
    e.inspector.accentCombo.setSelectedId (1, juce::dontSendNotification);
    e.inspector.accentCombo.setSelectedId (WidgetInspector::customColourId, juce::sendNotificationSync);
    auto* selector = e.inspector.getColourSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getCurrentColour().getARGB(), 0xFF2288EEu);
    ASSERT_NE (e.inspector.getColourCallOut(), nullptr);
    EXPECT_TRUE (e.inspector.getColourCallOut()->isOnDesktop());
    harmolux::test::pumpMessages (30);

    // The colour has an alpha of 20 and the widget must end up with FF55AA11: the alpha is
    // replaced and the other digits are kept. The selector reports its change through the message
    // queue, hence the wait.
    selector->setCurrentColour (juce::Colour (0x2055AA11u));
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return frame (0).widget->accentPaintText.equalsIgnoreCase ("FF55AA11"); },
                                            harmolux::test::hangGuardMs))
        << frame (0).widget->accentPaintText;
    EXPECT_TRUE (layoutFile().loadFileAsString().containsIgnoreCase ("FF55AA11"));

    // Closing the inspector closes the picker.
    juce::Component::SafePointer<juce::CallOutBox> box (e.inspector.getColourCallOut());
    // The safe pointer turns null only when the box is really deleted, which may take some turns
    // of the message loop.
    e.closeInspector();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return box == nullptr; }, harmolux::test::hangGuardMs));
}

// Saves a picture of the folded, unfolded and bottom-sheet inspector in both themes, and checks a
// few pixels of each.
TEST_F (InspectorInEditorFixture, Pictures)
{
    auto& e = *rig->editor;
    frame (0).widget->setNoteNames (1);
    for (int mode : { 0, 1 })
    {
        setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
        e.refreshLookAndFeel();
        const juce::String theme = mode == 0 ? "dark" : "light";
        // The pass before ends at a width of 600, so the wide size has to be set again to get the
        // side panel.
        e.setSize (1100, 740);
        rig->canvas().selectFrame (&frame (1));
        e.inspectWidget (frame (1).widget.get(), "chordName", {});
        harmolux::test::pumpMessages (20);
        // The dark pass unfolds the section and then closes the inspector, so in the light pass
        // this also shows that a reopened inspector starts folded.
        ASSERT_FALSE (e.inspector.isExpanded());

        const auto panel = juce::Colour (mode == 0 ? 0xFF101014u : 0xFFFFFFFFu);
        // Samples the panel near its left and right edges, away from the controls, so that the
        // colour read is the background's. The offsets are from the inspector's bounds and so hold
        // for the side panel and the sheet alike.
        auto check = [&] (const juce::String& name)
        {
            const auto picture = snapshotOf (e);
            harmolux::test::savePng (picture, "inspector-" + name + "-" + theme + ".png");
            const auto b = e.inspector.getBounds();
            EXPECT_EQ (picture.getPixelAt (b.getX() + 6, b.getY() + 40), panel) << name;
            EXPECT_EQ (picture.getPixelAt (b.getRight() - 6, b.getBottom() - 60), panel) << name;
            // The accent square of the header.
            const auto square = picture.getPixelAt (b.getX() + 18, b.getY() + 31);
            EXPECT_EQ (square, juce::Colour (themePalette().accent)) << name;
        };
        check ("folded");

        e.inspector.toggleInherited();
        ASSERT_TRUE (e.inspector.isExpanded());
        EXPECT_TRUE (e.inspector.fontCombo.isShowing());
        check ("unfolded");

        e.setSize (600, 740);
        harmolux::test::pumpMessages (20);
        const int rest = rig->canvas().getHeight();
        const int top = rig->canvas().getY();
        // In the narrow editor the sheet is offered 62% of the canvas height. It keeps 10 px from
        // the left, right and bottom, so its width is 600 - 20 = 580.
        const int h = e.inspector.preferredHeight ((int) (rest * 0.62));
        EXPECT_EQ (e.inspector.getBounds(), juce::Rectangle<int> (10, top + rest - h - 10, 580, h)) << "a bottom sheet";
        check ("sheet");
        e.closeInspector();
    }
    // The theme is not held by the editor and would carry over into later tests, so the dark one
    // with the default accent is put back.
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}

TEST_F (InspectorInEditorFixture, EditModeInFocusModeShowsDoneWithoutTheEditBar)
{
    auto& e = *rig->editor;
    auto& canvas = rig->canvas();
    ASSERT_TRUE (e.editBar.isVisible());
    click (e.editBar.addButton);
    ASSERT_TRUE (e.paletteOpen);

    // Leaving edit mode hides the edit bar and closes the palette.
    canvas.setEditMode (false);
    EXPECT_EQ (e.editButton.getButtonText(), "EDIT");
    // The button's variant changes together with its caption: 3 with EDIT, 0 with DONE.
    EXPECT_EQ (e.editButton.getVariant(), 3);
    EXPECT_FALSE (e.editBar.isVisible());
    EXPECT_FALSE (e.paletteOpen);
    EXPECT_FALSE (e.widgetPalette.isVisible());

    e.setFocusMode (true);
    ASSERT_TRUE (e.focusApplied);
    // Edit mode is entered while focus mode is already on. The button must follow as usual, while
    // the bar that edit mode normally brings stays hidden.
    canvas.setEditMode (true);
    EXPECT_EQ (e.editButton.getButtonText(), "DONE");
    EXPECT_EQ (e.editButton.getVariant(), 0);
    EXPECT_FALSE (e.editBar.isVisible()) << "no edit bar in focus mode";
    canvas.setEditMode (false);
    e.setFocusMode (false);
}

namespace
{
// Builds on the plain editor fixture, as its case needs a standalone rig of its own instead of the
// shared one with two frames.
class FocusLeaveInEditorChild : public EditorTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of InspectorInEditorFocus.OnADisplayOfItsOwn";
        EditorTest::SetUp();
    }
};
} // namespace

TEST_F (FocusLeaveInEditorChild, FloatingLeaveButtonEndsFocusModeAndTakesTheKeys)
{
    {
        // The inner scope ends the rig before the fixture's clean-up begins.
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        auto& e = *rig.editor;
        e.setBounds (100, 50, 1000, 700);
        // A component can take the keyboard focus only while it is showing in a window, so the
        // editor gets one of its own.
        e.addToDesktop (0);
        e.setVisible (true);
        harmolux::test::pumpMessages (50);
        e.setFocusMode (true);
        ASSERT_NE (e.floatingControls, nullptr);
        ASSERT_TRUE (e.focusApplied);
        ASSERT_TRUE (e.floatingControls->onLeave != nullptr);

        // Calls what the leave button is wired to, so the test does not depend on where the
        // floating controls are placed.
        e.floatingControls->onLeave();
        EXPECT_FALSE (e.focusRequested);
        EXPECT_FALSE (e.focusApplied);
        EXPECT_FALSE (e.floatingControls->isVisible());
        EXPECT_TRUE (e.toolbarBounds.getHeight() > 0) << "the toolbar is back";
        // With false the editor itself must hold the focus; a focused child would not count.
        EXPECT_TRUE (e.hasKeyboardFocus (false));
        e.removeFromDesktop();
    }
}
