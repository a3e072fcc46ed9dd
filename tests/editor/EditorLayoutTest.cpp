/*
 * Checks where the editor puts its toolbar buttons, canvas, status bar and overlays as its size
 * and modes change. Each test builds its own rig, sets a size or mode on the editor, then reads
 * the children's bounds and visibility directly, mostly without a window on screen. Expected
 * rectangles are written as sums from the editor's edges, so a changed margin shows up as one
 * changed term. Some tests also save a snapshot as a PNG for looking at.
 */
#include "editor/EditorRig.h"
#include "look/ThemePalette.h"

using namespace editortest;

namespace
{
class EditorLayoutTest : public EditorTest
{
};
} // namespace

TEST_F (EditorLayoutTest, BelowSixHundredTwentyPixelsTheMoreButtonReplacesTheWordmark)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;

    e.setSize (1100, 740);
    EXPECT_FALSE (e.moreButton.isVisible());
    EXPECT_TRUE (e.settingsButton.isVisible());
    EXPECT_TRUE (e.fullScreenButton.isVisible());
    EXPECT_GT (e.brandWidth(), 60) << "the wordmark's width";
    EXPECT_FALSE (e.layoutButton.isIconOnly());
    auto wide = snapshotOf (e);
    harmolux::test::savePng (wide, "editor-1100x740");

    e.setSize (619, 740);
    EXPECT_TRUE (e.moreButton.isVisible());
    // The button spans x 579 to 607, which leaves 12 px to the right edge.
    EXPECT_EQ (e.moreButton.getBounds(), juce::Rectangle<int> (619 - 40, 9, 28, 28));
    EXPECT_FALSE (e.settingsButton.isVisible());
    EXPECT_FALSE (e.fullScreenButton.isVisible());
    EXPECT_EQ (e.brandWidth(), 8);
    // The control's position follows the brand width: with 8 px left of the brand it starts at x =
    // 33.
    EXPECT_EQ (e.sourceModeControl.getX(), 8 + 25);
    auto narrow = snapshotOf (e);
    harmolux::test::savePng (narrow, "editor-619x740-narrow");
    // The More button's three dots are drawn where it stands.
    bool ink = false;
    // Scans row 23, the middle of a 28 px button whose top is at 9 (9 + 14), over the button's
    // whole width. One bright pixel is enough.
    for (int x = 619 - 40; x < 619 - 12; ++x)
        ink = ink || narrow.getPixelAt (x, 23).getBrightness() > 0.4f;
    EXPECT_TRUE (ink);

    // Both breakpoints are tested on either side: 619 and 620 for narrow, 1039 and 1040 for
    // medium. A comparison that is off by one pixel fails here.
    e.setSize (620, 740);
    EXPECT_FALSE (e.moreButton.isVisible()) << "620 is not narrow";
    EXPECT_TRUE (e.layoutButton.isIconOnly()) << "but medium";
    e.setSize (1039, 740);
    EXPECT_TRUE (e.layoutButton.isIconOnly());
    e.setSize (1040, 740);
    EXPECT_FALSE (e.layoutButton.isIconOnly());
}

TEST_F (EditorLayoutTest, RightClusterFromTheRightEdge)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    e.setSize (1200, 740);
    // Centres a 28 px button in the 46 px toolbar, which gives y = 9.
    const int y = (46 - 28) / 2;
    EXPECT_EQ (e.settingsButton.getBounds(), juce::Rectangle<int> (1200 - 12 - 28, y, 28, 28));
    // The right margins 12, 46 and 80 grow by 34: one 28 px button plus a 6 px gap.
    EXPECT_EQ (e.fullScreenButton.getBounds(), juce::Rectangle<int> (1200 - 46 - 28, y, 28, 28));
    EXPECT_EQ (e.focusButton.getBounds(), juce::Rectangle<int> (1200 - 80 - 28, y, 28, 28));
    // Skips the 12 px margin, three 34 px button slots and 7 px more: 1200 - 12 - 102 - 7 = 1079.
    // The text buttons are laid out leftwards from here.
    const int R = 1200 - 12 - 3 * 34 - 7;
    EXPECT_EQ (e.editButton.getRight(), R);
    // The width depends on the font, so it is taken from the button itself, with 56 px as the
    // lower limit.
    EXPECT_EQ (e.editButton.getWidth(), juce::jmax (e.editButton.getIdealWidth(), 56));
    e.setPresetDirty (false); // the resize itself marked the preset dirty
    EXPECT_FALSE (e.saveButton.isVisible());
    e.setPresetDirty (true);
    EXPECT_TRUE (e.saveButton.isVisible());
    EXPECT_EQ (e.saveButton.getRight(), R - e.editButton.getWidth() - 6);
}

TEST_F (EditorLayoutTest, FocusModeGivesTheCanvasTheWholeEditorAndComesBack)
{
    // The plug-in: the focus button moves into the corner.
    EditorRig rig;
    auto& e = *rig.editor;
    e.setSize (1000, 700);
    e.setFocusMode (true);
    EXPECT_TRUE (e.focusApplied);
    EXPECT_EQ (e.canvas->getBounds(), juce::Rectangle<int> (0, 0, 1000, 700));
    EXPECT_TRUE (e.toolbarBounds.isEmpty());
    EXPECT_FALSE (e.statusBar.isVisible());
    EXPECT_FALSE (e.sourceModeControl.isVisible());
    EXPECT_FALSE (e.editButton.isVisible());
    EXPECT_TRUE (e.focusButton.isVisible());
    // The button ends at y = 8 + 28 = 36, which is also the top inset expected of the record
    // overlay below.
    EXPECT_EQ (e.focusButton.getBounds(), juce::Rectangle<int> (1000 - 40, 8, 28, 28));
    EXPECT_EQ (e.recordOverlay.getTopInset(), 36);
    harmolux::test::savePng (snapshotOf (e), "editor-focus-mode");

    // Escape leaves focus mode.
    EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e.focusApplied);
    EXPECT_EQ (e.canvas->getBounds(), juce::Rectangle<int> (0, 46, 1000, 700 - 46 - 48)) << "the status bar has the bottom 48 px";
    EXPECT_TRUE (e.statusBar.isVisible());
    EXPECT_EQ (e.statusBar.getBounds(), juce::Rectangle<int> (0, 700 - 48, 1000, 48));
    EXPECT_TRUE (e.sourceModeControl.isVisible());
    EXPECT_TRUE (e.editButton.isVisible());
    EXPECT_EQ (e.recordOverlay.getTopInset(), 0);
    // JUCE offers a key to the parent component when keyPressed returns false, so Escape must be
    // claimed only while there is a focus mode to leave.
    EXPECT_FALSE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nothing to leave";
}

TEST_F (EditorLayoutTest, EnteringFocusModeLeavesEditModeAndSavesAtOnce)
{
    EditorRig rig;
    auto& e = *rig.editor;
    e.canvas->setEditMode (true);
    EXPECT_EQ (e.editButton.getButtonText(), "DONE");
    // Makes a save pending, so the zero expected below shows that entering focus mode dealt with
    // it rather than that none was due.
    e.scheduleLayoutSave();
    e.setFocusMode (true);
    EXPECT_FALSE (e.canvas->editMode);
    EXPECT_EQ (e.layoutSaveDue, 0u) << "saved now instead of 500 ms later";
    EXPECT_EQ (e.editButton.getButtonText(), "EDIT");
}

TEST_F (EditorLayoutTest, StandaloneFocusModeFloatsTheLeaveButton)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    // The offset (100, 50) tells screen coordinates from editor coordinates: the corner position
    // (960, 8) becomes (1060, 58) on screen.
    e.setBounds (100, 50, 1000, 700);
    e.addToDesktop (0);
    e.setVisible (true);
    e.setFocusMode (true);
    ASSERT_NE (e.floatingControls, nullptr);
    EXPECT_TRUE (e.floatingControls->isVisible());
    EXPECT_EQ (e.floatingControls->getScreenBounds(), juce::Rectangle<int> (1060, 58, 28, 28));
    EXPECT_FALSE (e.focusButton.isVisible()) << "the corner control hides behind the floating one";

    // Calling the handler directly runs it at once, with no mouse event or message loop involved.
    e.floatingControls->getButton().onClick();
    EXPECT_FALSE (e.focusApplied);
    EXPECT_FALSE (e.floatingControls->isVisible());
    EXPECT_TRUE (e.focusButton.isVisible());
    e.removeFromDesktop();
}

TEST_F (EditorLayoutTest, CanvasBackgroundFollowsTheSettingAndEditMode)
{
    EditorRig rig;
    auto& e = *rig.editor;
    EXPECT_EQ (e.canvasBackgroundColour().getARGB(), themePalette().background);
    e.canvas->setEditMode (true);
    EXPECT_EQ (e.canvasBackgroundColour().getARGB(), themePalette().backgroundAlt);
    // Edit mode is still on here, so this also shows that a colour set on the processor wins over
    // the edit-mode background.
    rig.processor().canvasBgColour = 0xFF203040;
    EXPECT_EQ (e.canvasBackgroundColour().getARGB(), 0xFF203040u);
}

TEST_F (EditorLayoutTest, MidiFileDragsShowTheDropHint)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // One matching file among several is enough, and the extension's case does not matter. The
    // test creates none of these files, so the names alone must decide; "/tmp/mid" fails because
    // it has no extension.
    EXPECT_TRUE (e.isInterestedInFileDrag ({ "/tmp/a.txt", "/tmp/Song.MIDI" }));
    EXPECT_TRUE (e.isInterestedInFileDrag ({ "/tmp/x.mid" }));
    EXPECT_FALSE (e.isInterestedInFileDrag ({ "/tmp/a.wav", "/tmp/mid" }));
    e.fileDragEnter ({ "/tmp/x.mid" }, 10, 10);
    EXPECT_TRUE (e.midiDropHint);
    harmolux::test::savePng (snapshotOf (e), "editor-drop-hint");
    e.fileDragExit ({});
    EXPECT_FALSE (e.midiDropHint);
}
