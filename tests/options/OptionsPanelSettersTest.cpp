// The panel's cross-page setters and the particle controls: the two particle rows select one style
// between them and report it (index, or index + 5), the particle switch reports, the setters show
// their values without reporting, and the update button follows what it was last told.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
// Drives an OptionsPanel through its setters and controls and watches both what the controls then
// show and which callbacks fire. A change made through a control with notification on must reach
// its callback once, while a value pushed through a setter must show and stay silent. The cases
// hook their callbacks before acting, so a stray report lands in a recorded list or counter. The
// base fixture sets the theme and fonts before each case.
class OptionsPanelSettersTest : public OptionsTest
{
};
} // namespace

TEST_F (OptionsPanelSettersTest, ParticleRowsShareOneSelectionAndReportTheStyle)
{
    OptionsPanel panel;
    std::vector<int> styles;
    std::vector<bool> switches;
    panel.onParticleStyleChanged = [&] (int s) { styles.push_back (s); };
    panel.onParticlesChanged = [&] (bool on) { switches.push_back (on); };

    EXPECT_EQ (panel.particleStylesFirst.getItems(), juce::StringArray ({ "Sparks", "Streaks", "Embers", "Fireworks", "Plume" }));
    EXPECT_EQ (panel.particleStylesSecond.getItems(), juce::StringArray ({ "Sparkler", "Stardust", "Beam", "Ripple", "Fizz" }));

    // Index 3 of the second row is style 3 + 5 = 8, and picking it must drop the first row's
    // selection to -1.
    panel.particleStylesSecond.setSelectedIndex (3, true);
    EXPECT_EQ (panel.particleStylesFirst.getSelectedIndex(), -1);
    panel.particleStylesFirst.setSelectedIndex (2, true);
    EXPECT_EQ (panel.particleStylesSecond.getSelectedIndex(), -1);
    // Two picks give exactly two entries, so clearing the other row must not send a report of its
    // own.
    EXPECT_EQ (styles, (std::vector<int> { 8, 2 }));

    // Taking the opposite of the current state makes this a real change whichever way the panel
    // starts.
    panel.particlesSwitch.setOn (! panel.particlesSwitch.isOn(), true);
    EXPECT_EQ (switches, (std::vector<bool> { panel.particlesSwitch.isOn() }));

    // Pushed values report nothing.
    styles.clear();
    switches.clear();
    struct Case
    {
        int style, first, second;
    };
    // Styles outside 0 to 9 are clamped: -1 shows as style 0, and 15 as style 9, which is index 9
    // - 5 = 4 of the second row. Style 4 is the last one that stays in the first row.
    for (const auto c : { Case { 7, -1, 2 }, Case { -1, 0, -1 }, Case { 9, -1, 4 }, Case { 15, -1, 4 }, Case { 4, 4, -1 } })
    {
        panel.setParticleStyle (c.style);
        EXPECT_EQ (panel.particleStylesFirst.getSelectedIndex(), c.first) << c.style;
        EXPECT_EQ (panel.particleStylesSecond.getSelectedIndex(), c.second) << c.style;
    }
    panel.setGpuState (true, false, false, true);
    EXPECT_TRUE (panel.particlesSwitch.isOn());
    EXPECT_TRUE (panel.gpuSwitch.isOn());
    EXPECT_TRUE (styles.empty());
    EXPECT_TRUE (switches.empty());
}

TEST_F (OptionsPanelSettersTest, DetectionAndStatusBarSettersShowWithoutReporting)
{
    OptionsPanel panel;
    // One counter serves all seven hooks, because a report from any of them fails the case.
    int reports = 0;
    panel.onSustainPedalChanged = [&] (bool) { ++reports; };
    panel.onHoldLastChordChanged = [&] (bool) { ++reports; };
    panel.onHoldLabelOnlyChanged = [&] (bool) { ++reports; };
    panel.onFadeHeldNotesChanged = [&] (bool) { ++reports; };
    panel.onKeepBassNoteChanged = [&] (bool) { ++reports; };
    panel.onStatusBarVisibleChanged = [&] (bool) { ++reports; };
    panel.onStatusBarItemChanged = [&] (int, bool) { ++reports; };

    panel.setSustainPedal (true);
    panel.setHoldOptions (true, false, true);
    panel.setKeepBassNote (true);
    EXPECT_TRUE (panel.sustainSwitch.isOn());
    EXPECT_TRUE (panel.holdLastChordSwitch.isOn());
    EXPECT_FALSE (panel.holdLabelOnlySwitch.isOn());
    EXPECT_TRUE (panel.fadeHeldSwitch.isOn());
    EXPECT_TRUE (panel.keepBassSwitch.isOn());
    // Reverses all three hold options at once; the sustain and keep-bass switches have setters of
    // their own and must stay on.
    panel.setHoldOptions (false, true, false);
    EXPECT_TRUE (panel.sustainSwitch.isOn()) << "the sustain switch is not one of the hold options";
    EXPECT_TRUE (panel.keepBassSwitch.isOn());

    const std::array<bool, 7> items { true, false, true, false, true, false, true };
    panel.setStatusBar (false, items);
    EXPECT_FALSE (panel.statusBarSwitch.isOn());
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (panel.statusItemSwitches[i].isOn(), items[i]) << i;
        EXPECT_FALSE (panel.statusItemSwitches[i].isEnabled()) << "an item of a hidden bar cannot be switched";
    }
    panel.setStatusBar (true, items);
    // Item 3 is off in the list, so this shows that being enabled follows the bar's visibility and
    // not the item's own value.
    EXPECT_TRUE (panel.statusItemSwitches[3].isEnabled());
    EXPECT_EQ (reports, 0);

    panel.setSize (820, 640);
    panel.showPage (0);
    panel.showChordDefinitionsPage();
    EXPECT_EQ (panel.currentPage, 5);
}

TEST_F (OptionsPanelSettersTest, UpdateButtonFollowsTheLastStatus)
{
    OptionsPanel panel;
    panel.setSize (820, 640);
    int checks = 0;
    panel.onCheckForUpdates = [&] { ++checks; };
    auto& button = panel.checkUpdatesButton;

    // The first argument tells whether an update check exists at all, the second whether an update
    // was found.
    panel.setUpdateStatus (false, false);
    EXPECT_FALSE (button.isVisible()) << "the plug-in has no update check";
    panel.setUpdateStatus (true, false);
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "Check for updates");
    EXPECT_EQ (button.getVariant(), 1);

    button.triggerClick();
    // triggerClick only posts a message, so the loop has to run before the callback and the
    // disabled button can be seen.
    harmolux::test::pumpMessages (10);
    EXPECT_EQ (checks, 1);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Checking...");
    panel.finishUpdateCheck();
    EXPECT_TRUE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "Check for updates");

    panel.setUpdateStatus (true, true);
    EXPECT_EQ (button.getButtonText(), "Update available");
    EXPECT_EQ (button.getVariant(), 0);
    button.triggerClick();
    harmolux::test::pumpMessages (10);
    // No new status arrives between this click and its answer, so finishing has to bring back the
    // text of the last status.
    panel.finishUpdateCheck();
    EXPECT_EQ (button.getButtonText(), "Update available") << "a found update is not forgotten by a later answer";
}
