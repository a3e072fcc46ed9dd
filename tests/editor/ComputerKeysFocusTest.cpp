// Playing from the computer keys in the real editor: key events reach the focused on-screen
// keyboard first, as a user's do; commands with Ctrl or Alt pass it on to the editor, and clicks on
// the bars' controls leave it the focus.
//
// Which component has the keyboard focus follows the X server's input focus, of which a display
// has one: a window of another test process that takes it takes the focus from this editor. So
// the cases run in a child process on an X server of their own.

#include "editor/EditorRig.h"
#include "editor/StatusBar.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "widgets/music/VorlaKeyboardComponent.h"

using namespace editortest;
using Harness = harmolux::test::ProcessorHarness;

namespace
{
VorlaKeyboardComponent* findOnScreenKeyboard (juce::Component& root)
{
    if (auto* keyboard = dynamic_cast<VorlaKeyboardComponent*> (&root))
        return keyboard;
    for (auto* child : root.getChildren())
        if (auto* found = findOnScreenKeyboard (*child))
            return found;
    return nullptr;
}

class ComputerKeysFocusTest : public EditorOnDesktopTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of ComputerKeysFocus.OnADisplayOfItsOwn";
        EditorOnDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto& canvas = rig->canvas();
        canvas.clearFrames();
        canvas.createFrame ("keyboard", 0, 4, 12, 2, {});
        canvas.layoutFrames();
        harmolux::test::pumpMessages (20);
        keyboard = findOnScreenKeyboard (canvas);
        ASSERT_NE (keyboard, nullptr);
        ASSERT_TRUE (focusKeyboard());
    }

    /** Focusing the keyboard asks the X server to focus the window and reads the focus back, so
        the window's focus-in event then waits in the display connection's queue; the editor's
        next frame dispatches it (and leaves the keyboard focused, as in a user's session). The
        case goes on once that is done, so no focus event of the window lands in its middle. Until
        the window is mapped, the server refuses the focus: then it is asked again. */
    bool focusKeyboard()
    {
        return harmolux::test::pumpUntil ([this]
        {
            keyboard->grabKeyboardFocus();
            rig->editor->tick();
            return keyboard->hasKeyboardFocus (false);
        }, harmolux::test::hangGuardMs);
    }

    /** A key press as the window delivers it: to the focused component, then up its parents. */
    bool press (juce::KeyPress key) { return peer->handleKeyPress (key); }

    bool playing (int note) { return rig->processor().keyboardState.isNoteOnForChannels (0xffff, note); }

    VorlaKeyboardComponent* keyboard = nullptr;
};
} // namespace

TEST (ComputerKeysFocus, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("ComputerKeysFocusTest.*");
}

TEST_F (ComputerKeysFocusTest, LettersWithCtrlOrAltAreCommandsNotNotes)
{
    const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier }, alt { juce::ModifierKeys::altModifier },
        ctrlShift { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier };
    struct Case
    {
        int key;
        juce::ModifierKeys mods;
        int note; // the note the letter plays on its own
    };
    // 'd' is E6, 's' C#6, 'o' C#7, 'k' C7: none of them sounds while a modifier makes it a command.
    // (Ctrl+S is left to the next test: without an active layout it asks for a name, and the
    // name field takes the focus.)
    for (auto c : { Case { 'd', alt, 76 }, Case { 'k', ctrl, 84 }, Case { 'k', ctrlShift, 84 }, Case { 'd', ctrl, 76 } })
    {
        press (juce::KeyPress (c.key, c.mods, 0));
        EXPECT_FALSE (playing (c.note)) << juce::KeyPress (c.key, c.mods, 0).getTextDescription();
        EXPECT_TRUE (keyboard->hasKeyboardFocus (false));
    }

    // Unmodified, the same letter plays (and Shift does not make a command).
    EXPECT_TRUE (press (juce::KeyPress ('d')));
    EXPECT_TRUE (playing (76));
    keyboard->releaseComputerKeys();
    EXPECT_TRUE (press (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_TRUE (playing (72));
    keyboard->releaseComputerKeys();
}

TEST_F (ComputerKeysFocusTest, CommandsReachTheEditorWhileTheKeyboardHasTheFocus)
{
    auto& e = *rig->editor;

    // Ctrl+S saves the dirty layout.
    e.presets->setActivePreset ("Wide Layout");
    e.setPresetDirty (true);
    EXPECT_TRUE (press (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (e.presetDirty) << "Ctrl+S saved the layout";

    // Alt+D on a held chord opens the chord label dialog.
    rig->harness.run ({ Harness::on (60), Harness::on (64), Harness::on (67) });
    e.tick();
    EXPECT_TRUE (press (juce::KeyPress ('d', juce::ModifierKeys::altModifier, 0)));
    ASSERT_NE (e.chordLabelDialog, nullptr);
    EXPECT_TRUE (e.chordLabelDialog->isVisible());
    EXPECT_FALSE (playing (76));
}

TEST_F (ComputerKeysFocusTest, ClicksOnBarControlsLeaveTheKeyboardPlaying)
{
    auto& e = *rig->editor;
    rig->processor().statusBarVisible = true;
    e.resized();
    harmolux::test::pumpMessages (20);

    // (EDIT is left out: editing the layout takes the keys for its own shortcuts.)
    juce::Array<juce::Component*> controls { &e.statusBar.getSustainButton(), &e.volumeSlider, &e.statusBar.getRecordControl() };
    for (auto* control : controls)
    {
        ASSERT_TRUE (control->isShowing()) << control->getName();
        if (control == &e.statusBar.getRecordControl())
            e.statusBar.onRecordClicked = [] {}; // the click, without starting a take
        click (*control);
        EXPECT_TRUE (keyboard->hasKeyboardFocus (false)) << "after a click on " << control->getName() << " "
                                                         << typeid (*control).name();
        EXPECT_TRUE (press (juce::KeyPress ('a')));
        EXPECT_TRUE (playing (72));
        keyboard->releaseComputerKeys();
        if (! keyboard->hasKeyboardFocus (false))
        {
            ASSERT_TRUE (focusKeyboard());
        }
    }
}
