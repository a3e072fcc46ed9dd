/*
 * Exercises the canvas's undo and redo history, whose entries are whole layouts held as text.
 * Steps are taken in three ways: pushed directly before an edit, coalesced over a burst of setting
 * changes, or decided at the end of a mouse gesture by whether the layout changed. A direct push
 * has to come before its edit, while a coalesced step uses the last saved text, so each setting
 * change must be followed by a save. The fixture replaces the clock with a variable to make burst
 * timing exact, and counts the callbacks that undo may or must not trigger.
 */
#include "CanvasTestSupport.h"
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "canvas/LayoutFormat.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
class LayoutUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearLayoutStore();
        canvas.setSize (1200, 800);
        canvas.onLayoutChanged = [this] { ++layoutChanges; };
        // The canvas reads its time from here, so a test moves time by assigning the variable and
        // never has to wait.
        canvas.millisecondClock = [this] { return clock; };
        // The editor's part of the document: a theme that undo must leave alone.
        canvas.writeLayoutAttributes = [this] (juce::XmlElement& root, bool) { root.setAttribute ("themeMode", theme); };
        canvas.readLayoutAttributes = [this] (const juce::XmlElement& root) { theme = root.getIntAttribute ("themeMode", theme); };
        canvas.onLayoutSize = [this] (int, int) { ++sizeCalls; };
    }
    void TearDown() override { clearLayoutStore(); }

    // The canvas owns the returned frame. Fetch it again from canvas.frames after an undo or redo,
    // because those build the widgets anew.
    WidgetFrame& add (const juce::String& type, float gx, float gy)
    {
        EXPECT_NE (canvas.createFrame (type, gx, gy, 2.0f, 1.0f, {}), nullptr);
        return *canvas.frames.getLast();
    }

    juce::String text() { return layout::layoutText (*canvas.writeLayout (false)); }

    /** A setting change as a widget reports it: coalesced undo, then the save. */
    void settingChange (juce::uint32 at)
    {
        // The time is set first because the coalesced push compares it with the previous edit.
        clock = at;
        canvas.pushUndoCoalesced();
        canvas.saveLayoutFile();
    }

    WidgetCanvas canvas { recordingFactory() };
    juce::uint32 clock = 100000;
    int layoutChanges = 0, theme = 0, sizeCalls = 0;
};

TEST_F (LayoutUndoTest, UndoAndRedoRestoreTheCanvasExactlyWithNewWidgets)
{
    auto& a = add ("rec", 1, 1);
    add ("spectrum", 4, 2);
    recorder (a).probe = 7;
    a.widget->setAccentPaint ("ff00ff00");
    a.widget->setGlow (1, 1.5f);
    const auto before = text();
    // A SafePointer turns null when its component is deleted, so it can show that the old widget
    // is gone without touching freed memory.
    juce::Component::SafePointer<VizWidget> oldWidget (a.widget.get());

    canvas.pushUndo();
    // The edits touch a frame's position, the grid and a widget setting, so the restored text has
    // to cover all three.
    a.gx = 6.0f;
    canvas.cols = 16;
    canvas.frames[1]->widget->setNoteNames (2);
    const auto after = text();
    ASSERT_NE (before, after);

    canvas.undo();
    EXPECT_EQ (text(), before);
    EXPECT_EQ (oldWidget, nullptr) << "undo builds new widget objects";
    EXPECT_EQ (recorder (*canvas.frames[0]).probe, 7);
    EXPECT_EQ (canvas.cols, 12);
    EXPECT_EQ (layoutChanges, 1);
    EXPECT_EQ (sizeCalls, 0) << "undo never resizes the window";
    EXPECT_EQ (layoutFile().loadFileAsString(), layout::layoutText (*canvas.writeLayout (true))) << "and saves";

    canvas.redo();
    EXPECT_EQ (text(), after);
    // Going back and forth once more shows that a redo refills the undo stack and loses nothing.
    canvas.undo();
    canvas.redo();
    EXPECT_EQ (text(), after);
    EXPECT_TRUE (canvas.canUndo());
    EXPECT_FALSE (canvas.canRedo());
}

TEST_F (LayoutUndoTest, UndoKeepsTheEditorsSettingsAndSize)
{
    auto& a = add ("rec", 1, 1);
    canvas.documentWidth = 1000;
    canvas.documentHeight = 700;
    canvas.pushUndo();
    theme = 1;            // the user switched to the light theme...
    a.gx = 5.0f;          // ...and moved a widget
    canvas.documentWidth = 1300;

    canvas.undo();
    EXPECT_FLOAT_EQ (canvas.frames[0]->gx, 1.0f) << "the widget moves back";
    EXPECT_EQ (theme, 1) << "the theme stays";
    EXPECT_EQ (canvas.documentWidth, 1300);
}

TEST_F (LayoutUndoTest, TheHistoryHoldsFiftyStepsAndAnEditEmptiesRedo)
{
    auto& a = add ("rec", 0, 0);
    const auto first = text();
    // The first push stores the starting state, and the 51st exceeds the limit and drops it. The
    // positions are distinct, for example column 3 and row 2 for i = 23, so no later entry can
    // equal the first.
    for (int i = 1; i <= 51; ++i)
    {
        canvas.pushUndo();
        a.gx = (float) (i % 10);
        a.gy = (float) (i / 10);
    }
    EXPECT_EQ (canvas.undoStack.size(), 50);
    EXPECT_FALSE (canvas.undoStack.contains (first)) << "the state before the first edit is gone";

    canvas.undo();
    canvas.undo();
    EXPECT_EQ (canvas.redoStack.size(), 2);
    // Undo moves entries between the stacks rather than dropping them: 48 and 2 remain.
    EXPECT_EQ (canvas.undoStack.size() + canvas.redoStack.size(), 50);
    canvas.pushUndo();
    EXPECT_TRUE (canvas.redoStack.isEmpty());
}

TEST_F (LayoutUndoTest, UndoWithNothingToUndoDoesNothing)
{
    add ("rec", 0, 0);
    canvas.undo();
    canvas.redo();
    EXPECT_FALSE (layoutFile().exists()) << "nothing saved";
    EXPECT_EQ (layoutChanges, 0);
}

TEST_F (LayoutUndoTest, AnUnreadableSnapshotIsUsedUpAndTheLayoutStays)
{
    add ("rec", 0, 0);
    const auto now = text();
    canvas.undoStack.add ("not a layout");
    // The bad entry leaves the undo stack and the current layout goes to the redo stack, as in a
    // normal undo; the save and the change report follow too.
    canvas.undo();
    EXPECT_EQ (text(), now);
    EXPECT_TRUE (canvas.undoStack.isEmpty());
    EXPECT_EQ (canvas.redoStack.size(), 1);
    EXPECT_TRUE (layoutFile().existsAsFile());
    EXPECT_EQ (layoutChanges, 1);
}

TEST_F (LayoutUndoTest, SettingChangesCoalesceWithinFifteenHundredMilliseconds)
{
    struct Case
    {
        const char* name;
        std::vector<juce::uint32> times;
        int expectedSteps;
    };
    // The gap is measured from the previous change, not from the start of the burst, so ten
    // changes over 9000 ms still make one step. In the wrap case the unsigned difference
    // 0x00000100 - 0xFFFFFF00 is 0x200, or 512 ms, and stays inside the window.
    const Case cases[] = {
        { "1000 ms apart", { 100000, 101000 }, 1 },
        { "2000 ms apart", { 100000, 102000 }, 2 },
        { "exactly 1500 ms apart", { 100000, 101500 }, 1 },
        { "1501 ms apart", { 100000, 101501 }, 2 },
        { "ten changes each 1000 ms after the previous", { 100000, 101000, 102000, 103000, 104000, 105000, 106000, 107000, 108000, 109000 }, 1 },
        { "across the counter's wrap", { 0xFFFFFF00u, 0x00000100u }, 1 },
    };

    add ("rec", 0, 0);
    for (const auto& c : cases)
    {
        canvas.clearUndoHistory();
        canvas.lastCoalescedEdit = c.times.front() - 100000u; // long enough ago to start a burst
        // A coalesced step needs a saved text to store, so one is made before the first change.
        canvas.saveLayoutFile();
        for (auto t : c.times)
        {
            auto& w = *canvas.frames.getFirst()->widget;
            settingChange (t);
            w.setNoteNames (w.noteNames == 2 ? 0 : 2); // the change itself, saved by the next call
            canvas.saveLayoutFile();
        }
        EXPECT_EQ (canvas.undoStack.size(), c.expectedSteps) << c.name;
    }
}

TEST_F (LayoutUndoTest, ACoalescedStepHoldsTheStateBeforeTheBurst)
{
    auto& a = add ("rec", 0, 0);
    // There is no saved text to store yet, so no step is made, but the time is still recorded.
    settingChange (100000);
    EXPECT_TRUE (canvas.undoStack.isEmpty()) << "nothing saved or loaded yet";
    EXPECT_EQ (canvas.lastCoalescedEdit, 100000u);

    canvas.lastCoalescedEdit = 0;
    const auto before = text();
    settingChange (200000); // first change after the start (previous time 0) makes a step
    a.widget->setAccentPaint ("ff112233");
    canvas.saveLayoutFile();
    // This comes 800 ms after the previous change and so joins its burst; the single step keeps
    // the text from before the first colour.
    settingChange (200800);
    a.widget->setAccentPaint ("ff445566");
    canvas.saveLayoutFile();

    ASSERT_EQ (canvas.undoStack.size(), 1);
    EXPECT_EQ (canvas.undoStack[0], before);

    // The push and the undo are there only to put an entry on the redo stack.
    canvas.pushUndo();
    canvas.undo();
    EXPECT_FALSE (canvas.redoStack.isEmpty());
    settingChange (300000);
    EXPECT_TRUE (canvas.redoStack.isEmpty()) << "a new burst empties the redo stack";
}

TEST_F (LayoutUndoTest, AGestureMakesAStepOnlyWhenItChangedTheLayout)
{
    auto& f = add ("rec", 1, 1);
    canvas.pressFrame (&f, leftButton);
    canvas.commitClick (&f);
    EXPECT_TRUE (canvas.undoStack.isEmpty()) << "a press that moved nothing";

    const auto before = text();
    canvas.pressFrame (&f, leftButton);
    // Moves the frame as a drag would; the step must then hold the text from before the press.
    f.setBounds (f.getBounds().translated (300, 200));
    canvas.commitDrag (&f);
    ASSERT_EQ (canvas.undoStack.size(), 1);
    EXPECT_EQ (canvas.undoStack[0], before);

    canvas.beginGestureCheckpoint();
    canvas.pushUndo(); // a structural edit closes the open gesture
    EXPECT_FALSE (canvas.gestureArmed);
    // The gesture is already closed, so this adds nothing: one step from the drag and one from the
    // push make two.
    canvas.commitGestureCheckpoint();
    EXPECT_EQ (canvas.undoStack.size(), 2);
}

TEST_F (LayoutUndoTest, StructuralEditsTakeAStep)
{
    auto& f = add ("rec", 0, 0);
    canvas.selectFrame (&f);
    canvas.duplicateSelected();
    EXPECT_EQ (canvas.undoStack.size(), 1);
    canvas.deleteSelected();
    EXPECT_EQ (canvas.undoStack.size(), 2);
    canvas.addWidgetOfType ("spectrum");
    EXPECT_EQ (canvas.undoStack.size(), 3);

    // Three undos reverse the addition, the deletion and the duplication, leaving the single
    // original frame.
    canvas.undo();
    canvas.undo();
    canvas.undo();
    EXPECT_EQ (canvas.frames.size(), 1);
    EXPECT_EQ (canvas.frames[0]->typeId, "rec");
}
} // namespace
