// The walk through the options window's own rows, the live output, the lesson partner rows and the
// footer: each control is worked on the real panel of a real editor, its setting checked where it
// lives (processor state, prefs.xml), then both are rebuilt from the same HOME and saved state and
// the control must show the new value again. The buttons that act check what they did. The lesson
// rows go through the test relay and use the clipboard: this suite runs alone.

#include "editor/OptionsWalkRig.h"
#include "services/LessonRelay.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

using editortest::OptionsWalkRig;

namespace
{
class OptionsWindowWalkIsolated : public editortest::EditorTest
{
};

struct WindowWalkRow
{
    const char* control;
    const char* keptIn; // "state KEY", "prefs KEY" or what the action leaves behind
    std::function<void (OptionsPanel&)> work;
    std::function<void (OptionsWalkRig&)> checkSetting;
    std::function<void (OptionsWalkRig&, OptionsPanel&)> checkAfterRestart;
};

juce::String windowWalkPrefsText()
{
    return OptionsWalkRig::prefsFile().loadFileAsString();
}
} // namespace

TEST_F (OptionsWindowWalkIsolated, SettingsRowsHoldAcrossARestart)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    const std::vector<WindowWalkRow> rows = {
        { "Live output switch", "state syphonEnabled",
          [] (OptionsPanel& panel) { panel.liveOutputSwitch.setOn (true, true); },
          [] (OptionsWalkRig& rig)
          {
              EXPECT_TRUE (rig.processor().syphonEnabled);
              EXPECT_TRUE (rig.editor().liveOutputError.isEmpty());
          },
          [] (OptionsWalkRig& rig, OptionsPanel& panel)
          {
              EXPECT_TRUE (rig.processor().syphonEnabled);
              EXPECT_TRUE (panel.liveOutputSwitch.isOn());
          } },
        { "Live output alpha: Both (two servers)", "state syphonAlphaMode",
          [] (OptionsPanel& panel) { panel.liveAlphaChoice.setSelectedId (3, juce::sendNotificationSync); },
          [] (OptionsWalkRig& rig) { EXPECT_EQ (rig.processor().syphonAlphaMode, 2); },
          [] (OptionsWalkRig& rig, OptionsPanel& panel)
          {
              EXPECT_EQ (rig.processor().syphonAlphaMode, 2);
              EXPECT_EQ (panel.liveAlphaChoice.getSelectedId(), 3);
          } },
        { "Hear their playing", "prefs hearLessonPartner",
          [] (OptionsPanel& panel) { panel.hearPartnerSwitch.setOn (true, true); },
          [] (OptionsWalkRig& rig)
          {
              EXPECT_TRUE (rig.processor().hearLessonPartner.load());
              EXPECT_TRUE (windowWalkPrefsText().contains ("hearLessonPartner=\"1\"")) << windowWalkPrefsText();
          },
          [] (OptionsWalkRig& rig, OptionsPanel& panel)
          {
              EXPECT_TRUE (rig.processor().hearLessonPartner.load());
              EXPECT_TRUE (panel.hearPartnerSwitch.isOn());
          } },
        { "Lesson sync delay slider", "prefs lessonDelayMs",
          [] (OptionsPanel& panel) { panel.lessonDelaySlider.setValue (340.0, juce::sendNotificationSync); },
          [] (OptionsWalkRig& rig)
          {
              EXPECT_EQ (rig.processor().lessonDelayMs, 340);
              ASSERT_NE (rig.editor().lesson, nullptr);
              EXPECT_EQ (rig.editor().lesson->getDelayMs(), 340);
              EXPECT_TRUE (windowWalkPrefsText().contains ("lessonDelayMs=\"340\""));
          },
          [] (OptionsWalkRig& rig, OptionsPanel& panel)
          {
              EXPECT_EQ (rig.processor().lessonDelayMs, 340);
              EXPECT_EQ ((int) panel.lessonDelaySlider.getValue(), 340);
              EXPECT_EQ (rig.editor().lesson->getDelayMs(), 340);
          } },
    };

    OptionsWalkRig rig;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " (" + row.keptIn + ")");
        auto& panel = rig.openOptions();
        row.work (panel);
        rig.pump (20);
        row.checkSetting (rig);
    }

    rig.restart();
    auto& panel = rig.openOptions();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " after the restart");
        row.checkAfterRestart (rig, panel);
    }
}

TEST_F (OptionsWindowWalkIsolated, FooterAndActionButtonsDoWhatTheySay)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    struct ActionRow
    {
        const char* control;
        std::function<juce::Button& (OptionsPanel&)> button;
        std::function<void (OptionsWalkRig&)> effect;
    };
    const std::vector<ActionRow> rows = {
        { "Done", [] (OptionsPanel& p) -> juce::Button& { return p.doneButton; }, [] (OptionsWalkRig&) {} },
        { "Cancel", [] (OptionsPanel& p) -> juce::Button& { return p.cancelButton; }, [] (OptionsWalkRig&) {} },
        { "Report a bug...", [] (OptionsPanel& p) -> juce::Button& { return p.aboutBugButton; },
          [] (OptionsWalkRig& rig)
          {
              ASSERT_NE (rig.editor().bugReportDialog, nullptr);
              EXPECT_TRUE (rig.editor().bugReportDialog->isVisible()) << "the bug report form is shown";
              rig.editor().bugReportDialog->setVisible (false);
          } },
        { "Focus mode", [] (OptionsPanel& p) -> juce::Button& { return p.focusModeButton; },
          [] (OptionsWalkRig& rig)
          {
              EXPECT_TRUE (rig.editor().focusApplied);
              EXPECT_FALSE (rig.editor().settingsButton.isVisible()) << "the toolbar is hidden";
              rig.editor().setFocusMode (false);
          } },
    };

    OptionsWalkRig rig;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.control);
        auto& panel = rig.openOptions();
        ASSERT_NE (rig.editor().optionsWindow, nullptr);
        row.button (panel).triggerClick();
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return rig.editor().optionsWindow == nullptr; }, harmolux::test::hangGuardMs))
            << "the window closes once the click has returned";
        row.effect (rig);
    }

    // "Check for updates": a program without an update checker gives the button back at once.
    auto& panel = rig.openOptions();
    panel.setUpdateStatus (true, false);
    panel.checkUpdatesButton.triggerClick();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return panel.checkUpdatesButton.isEnabled(); }, harmolux::test::hangGuardMs));
    EXPECT_EQ (panel.checkUpdatesButton.getButtonText(), "Check for updates");
}

TEST_F (OptionsWindowWalkIsolated, LessonRowsHostJoinAndCopyThroughTheRelay)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    // Read once per process: this test has a process of its own.
    harmolux::test::LessonRelay relay ("walk-relay-key");
    ::setenv ("HARMOLUX_BACKEND_URL", relay.backendUrl().toRawUTF8(), 1);
    ::setenv ("HARMOLUX_BACKEND_KEY", "walk-relay-key", 1);
    ::setenv ("HARMOLUX_LESSON_PAGE_URL", "https://lessons.example/join", 1);

    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    ASSERT_NE (rig.editor().lesson, nullptr);
    ASSERT_TRUE (rig.editor().lesson->isAvailable());
    panel.showPage (0);

    // "Start a lesson": a new six-character code, joined, and its line on the page.
    panel.lessonSwitch.setOn (true, true);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return rig.editor().lesson->isJoined(); }, 10000));
    const auto code = rig.editor().lesson->getCode();
    EXPECT_EQ (code.length(), 6);
    EXPECT_TRUE (code.containsOnly ("ABCDEFGHJKMNPQRSTUVWXYZ23456789")) << code;
    EXPECT_TRUE (panel.lessonLinkLabel.getText().startsWith ("Code " + code)) << panel.lessonLinkLabel.getText();
    EXPECT_TRUE (panel.lessonSwitch.isOn());

    // "Copy link": the lesson page with the code, as text on the clipboard.
    juce::SystemClipboard::copyTextToClipboard ("before");
    panel.copyLinkButton.triggerClick();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&]
    { return juce::SystemClipboard::getTextFromClipboard() == "https://lessons.example/join?code=" + code; }, 3000))
        << juce::SystemClipboard::getTextFromClipboard();

    // Off: the lesson is left and the line empties.
    panel.lessonSwitch.setOn (false, true);
    EXPECT_FALSE (rig.editor().lesson->isJoined());
    EXPECT_TRUE (panel.lessonLinkLabel.getText().isEmpty());

    // "Join" with a link whose code is too short does nothing and keeps the typed text.
    panel.lessonCodeBox->setText ("https://lessons.example/join?code=AB1", true);
    panel.joinButton.triggerClick();
    rig.pump (50);
    EXPECT_EQ (rig.editor().lesson->getState(), LessonClient::idle);
    EXPECT_EQ (panel.lessonCodeBox->getText(), "https://lessons.example/join?code=AB1");

    // A link with a long enough code joins as that code.
    panel.lessonCodeBox->setText ("https://lessons.example/join?code=walk42", true);
    panel.joinButton.triggerClick();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return rig.editor().lesson->isJoined(); }, 10000));
    EXPECT_EQ (rig.editor().lesson->getCode(), "WALK42");
    panel.lessonSwitch.setOn (false, true);
}
