// The editor's handlers that write files or move frames: they report success only when it
// happened.

#include "editor/EditorRig.h"
#include "engine/AppPaths.h"
#include "canvas/LayoutStoreTestSupport.h"
#include "editor/PermissionPrompts.h"
#include "engine/PreferencesFile.h"

using namespace editortest;

namespace
{
// Each test gets a fresh editor and calls its handlers directly. What the user would be told is
// read from the toast.
class EditorActionsTest : public EditorTest
{
protected:
    juce::String toastText() { return rig.editor->recordOverlay.getToast().getText(); }
    EditorRig rig;
};
} // namespace

TEST_F (EditorActionsTest, SavedAsTheDefaultOnlyWhenThePreferencesWereWritten)
{
    juce::XmlElement settings ("chordName");
    settings.setAttribute ("chordLabelMode", 1);
    rig.editor->saveWidgetDefaults ("chordName", settings);
    EXPECT_EQ (toastText(), "Saved as the default chord name");
    ASSERT_NE (rig.processor().getWidgetDefaults ("chordName"), nullptr);

    // A folder where prefs.xml should be: the write fails and the toast says so.
    auto prefs = harmolux::getPreferencesFile();
    // The save above left a file here, and a folder can only take its place once that is gone. A
    // folder at the path stops the write even when the tests run as root, which a read-only file
    // would not.
    prefs.deleteFile();
    ASSERT_TRUE (prefs.createDirectory());
    rig.editor->saveWidgetDefaults ("chordName", settings);
    EXPECT_TRUE (toastText().startsWith ("Could not save the default ")) << toastText();
    // With the folder left behind, later writes of the preferences in this data folder would fail
    // as well.
    prefs.deleteRecursively();
}

TEST_F (EditorActionsTest, SaveClearsTheDirtyMarkOnlyAfterASuccessfulSave)
{
    auto& e = *rig.editor;
    // With a preset active, saving writes to that name straight away and opens no prompt.
    e.presets->setActivePreset ("Wide Layout");
    e.setPresetDirty (true);
    EXPECT_TRUE (e.saveButton.isVisible());

    {
        // Writes fail only inside this block. The save by key further down runs after it and is
        // meant to succeed.
        const harmolux::test::ScopedFailingWrites diskFull;
        e.saveLayoutClicked();
    }
    EXPECT_TRUE (e.presetDirty) << "a failed save leaves the changes marked";
    EXPECT_TRUE (e.saveButton.isVisible());
    EXPECT_TRUE (toastText().contains ("was not saved")) << toastText();

    // The mark is still set from the failed attempt, so this one key press shows both that the
    // shortcut saves and that success clears the mark. On Linux commandModifier is Ctrl.
    EXPECT_TRUE (e.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (e.presetDirty);
    EXPECT_FALSE (e.saveButton.isVisible());
    EXPECT_TRUE (presetExists ("Wide Layout"));
    EXPECT_EQ (e.layoutButton.getButtonText(), "WIDE LAYOUT");
}

TEST_F (EditorActionsTest, SaveWithoutAnActivePresetAsksForAName)
{
    auto& e = *rig.editor;
    // An empty name means no active preset, so there is nothing to save over and the handler has
    // to ask first.
    e.presets->setActivePreset ({});
    e.setPresetDirty (true);
    e.saveLayoutClicked();
    ASSERT_TRUE (e.promptDialog.isVisible());
    EXPECT_EQ (e.promptDialog.getTitleLabel().getText(), "Save Layout As");
    ASSERT_NE (e.promptDialog.getField(), nullptr);
    EXPECT_EQ (e.promptDialog.getField()->getText(), "My Layout");
    // The spaces around the name are trimmed: the preset is stored and shown as "Practice".
    e.promptDialog.getField()->setText ("  Practice  ");
    e.promptDialog.submit();
    EXPECT_TRUE (presetExists ("Practice"));
    EXPECT_EQ (e.activePresetName, "Practice");
    EXPECT_FALSE (e.presetDirty);
}

TEST_F (EditorActionsTest, AligningNeverMovesAFrameToANegativeColumn)
{
    auto& canvas = rig.canvas();
    canvas.clearFrames();
    canvas.createFrame ("keyBadge", 5, 0, 2, 1, {});
    canvas.createFrame ("keyboard", 0, 6, 14, 2, {}); // wider than the 12 columns
    canvas.selectAll();
    struct Case
    {
        int mode;
        float narrowX, wideX;
    };
    // The expected columns follow from the canvas width of 12. The badge, 2 wide, goes to 0, to
    // (12 - 2) / 2 = 5 and to 12 - 2 = 10. The keyboard, 14 wide, would land at -1 when centred
    // and at -2 on the right, and is held at 0. The modes run one after another without a reset,
    // which works because each result depends only on the widths.
    for (auto c : { Case { 0, 0.0f, 0.0f }, Case { 1, 5.0f, 0.0f }, Case { 2, 10.0f, 0.0f } })
    {
        canvas.alignSelected (c.mode);
        EXPECT_EQ (canvas.frames[0]->gx, c.narrowX) << "mode " << c.mode;
        EXPECT_EQ (canvas.frames[1]->gx, c.wideX) << "mode " << c.mode;
    }
}

TEST_F (EditorActionsTest, PermissionPromptStartsTheDesktopsSoundSettingsOnce)
{
    // A desktop with pavucontrol only.
    const auto bin = harmolux::appDataFolder().getChildFile ("fake-bin");
    // The stub only has to exist and be executable, since it is looked up and never run. PATH is
    // replaced as a whole, so settings programs installed on the machine running the test cannot
    // be found instead.
    ASSERT_TRUE (bin.createDirectory().wasOk());
    const auto pavucontrol = bin.getChildFile ("pavucontrol");
    ASSERT_TRUE (pavucontrol.replaceWithText ("#!/bin/sh\n"));
    ASSERT_TRUE (pavucontrol.setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);

    auto& e = *rig.editor;
    std::vector<juce::StringArray> started;
    // The launcher is replaced by one that records the command, so submitting the prompt starts no
    // process and the arguments can be compared.
    e.launchSettings = [&] (const juce::StringArray& command) { started.push_back (command); };
    e.setSize (900, 600);
    e.showPermissionPrompt (1);
    ASSERT_TRUE (e.promptDialog.isVisible());
    EXPECT_EQ (e.promptDialog.getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.promptDialog.getTitleLabel().getText(), "Harmolux can't use the microphone");
    EXPECT_TRUE (e.promptDialog.getMessageLabel().getText().endsWith ("stayed off. Enable it, then restart Harmolux."));
    EXPECT_TRUE (e.promptDialog.getConfirmButton().isVisible());
    EXPECT_EQ (e.promptDialog.getConfirmButton().getButtonText(), "Open Settings");
    EXPECT_EQ (e.promptDialog.getCancelButton().getButtonText(), "Not now");
    harmolux::test::savePng (snapshotOf (e), "editor-permission-prompt");
    // Confirming passes on the full path found through PATH and closes the dialog.
    e.promptDialog.submit();
    ASSERT_EQ (started.size(), 1u);
    EXPECT_EQ (started[0], juce::StringArray (pavucontrol.getFullPathName())) << "an argument vector, no shell";
    EXPECT_FALSE (e.promptDialog.isVisible());

    // Desktop audio fails in the sound server, not in a permission: the prompt says so and offers
    // no settings, though a settings program is there.
    e.showPermissionPrompt (2);
    EXPECT_EQ (e.promptDialog.getTitleLabel().getText(), "Harmolux can't capture desktop audio");
    EXPECT_TRUE (e.promptDialog.getMessageLabel().getText().contains ("no sound server"));
    EXPECT_FALSE (e.promptDialog.getMessageLabel().getText().contains ("permission"));
    EXPECT_FALSE (e.promptDialog.getConfirmButton().isVisible());
    // The count stays at the one start from the microphone prompt.
    e.promptDialog.getCancelButton().onClick();
    EXPECT_EQ (started.size(), 1u) << "Not now starts nothing";

    // GNOME's settings win when both are there.
    const auto gnome = bin.getChildFile ("gnome-control-center");
    ASSERT_TRUE (gnome.replaceWithText ("#!/bin/sh\n"));
    ASSERT_TRUE (gnome.setExecutePermission (true));
    e.showPermissionPrompt (1);
    e.promptDialog.submit();
    ASSERT_EQ (started.size(), 2u);
    // This program takes an argument that picks the page, passed as a separate element of the
    // command.
    EXPECT_EQ (started[1], juce::StringArray (gnome.getFullPathName(), "sound"));

    // No known settings program: the button is left out.
    setenv ("PATH", "/nonexistent", 1);
    e.showPermissionPrompt (1);
    ASSERT_TRUE (e.promptDialog.isVisible());
    EXPECT_FALSE (e.promptDialog.getConfirmButton().isVisible());
    // Submitting must start nothing while the confirm button is hidden, because submit() can be
    // called without that button.
    e.promptDialog.submit();
    EXPECT_EQ (started.size(), 2u);

    e.showPermissionPrompt (7);
    EXPECT_FALSE (e.promptDialog.isVisible()) << "no prompt for an unknown code";
    // PATH belongs to the whole process. Left as it is, later tests would look up programs in a
    // folder that does not exist.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    bin.deleteRecursively();
}
