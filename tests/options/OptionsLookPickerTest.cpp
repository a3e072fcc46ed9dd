// The look pages on screen: the "+" colour picker in its call-out over the swatch, the picture
// chooser answered by a stand-in zenity, and the notices opened through the desktop opener.
// Each test runs in a process of its own: JUCE decides once per process whether zenity exists.
// That process is a child on an X server of its own: JUCE closes a call-out while the program
// does not hold the input focus, of which a display has one, and another test process's window
// on the shared display could take it mid-case.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "support/DesktopStandIns.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"

#include <cstdlib>

using namespace optionstest;

namespace
{
/** zenity prints the file named by $HARMOLUX_TEST_CHOOSER_RESULT (or cancels); xdg-open's log holds its last call. */
struct LookStandIns : harmolux::test::DesktopStandIns
{
    LookStandIns() : DesktopStandIns (OpenedLog::keepsLastCall) {}
};

// Holds the real cases. The OptionsLookPickerIsolated tests name them as text, suite and case, so
// a case renamed here must be renamed in its launcher too.
class OptionsLookPickerChild : public OptionsTest
{
protected:
    // The parent's home is adopted before the base fixture and the panel are set up, so whatever
    // they read or write there belongs to this run. A skip returns from here with no panel made;
    // googletest still calls TearDown, where resetting the empty pointer does nothing.
    void SetUp() override
    {
        // In an ordinary run of the whole program these cases are only skipped; they do their work
        // when a launcher test has started the process.
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of the OptionsLookPickerIsolated test of the same name";
        OptionsTest::SetUp();
        panel = std::make_unique<OptionsPanel>();
        panel->setSize (820, 640);
        panel->addToDesktop (0);
        panel->setVisible (true);
        // A fatal failure here keeps the case body from running, so no case opens a call-out
        // without the focus it needs to stay open.
        ASSERT_TRUE (harmolux::test::holdInputFocus (*panel));
    }
    // The panel was made after the base fixture was set up, so it goes first. A case that has
    // already destroyed its panel is fine, since a second reset does nothing.
    void TearDown() override
    {
        panel.reset();
        OptionsTest::TearDown();
    }
    // Held by pointer so that a case can destroy the panel midway and watch what happens to the
    // windows it opened.
    std::unique_ptr<OptionsPanel> panel;
};
} // namespace

// The launchers hold no checks of their own. Each passes the full name of one child case, spelled
// exactly as in its TEST_F below.
TEST (OptionsLookPickerIsolated, PlusPickerOpensOverItsSwatchAndSavesOnClose)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsLookPickerChild.PlusPickerOpensOverItsSwatchAndSavesOnClose");
}

TEST (OptionsLookPickerIsolated, PanelDestroyedWhilePickerOpen)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsLookPickerChild.PanelDestroyedWhilePickerOpen");
}

TEST (OptionsLookPickerIsolated, ChooserAndNoticesThroughTheirPrograms)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsLookPickerChild.ChooserAndNoticesThroughTheirPrograms");
}

TEST (OptionsLookPickerIsolated, EveryControlOfTheLookPagesCallsItsHook)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsLookPickerChild.EveryControlOfTheLookPagesCallsItsHook");
}

TEST_F (OptionsLookPickerChild, PlusPickerOpensOverItsSwatchAndSavesOnClose)
{
    // Colours reported while the picker moves and lists reported for saving are kept apart, so the
    // case can show that the first happens without the second.
    std::vector<juce::uint32> live;
    std::vector<std::vector<juce::uint32>> saved;
    panel->onAccentColourChanged = [&] (juce::uint32 c) { live.push_back (c); };
    panel->onSavedColoursChanged = [&] (const std::vector<juce::uint32>& l) { saved.push_back (l); };
    panel->showPage (6);
    // The rectangle comes from laying out page 6. If it were empty, the press below would aim at a
    // point that belongs to no swatch.
    ASSERT_FALSE (panel->plusSwatchRect.isEmpty());
    // The picker is opened by a press on the page and not by calling openCustomColourPicker, so
    // finding the swatch under the mouse is tested as well.
    panel->content.mouseDown (mouseAt (panel->content, panel->plusSwatchRect.getCentre()));
    ASSERT_TRUE (panel->accentCallout.isOpen());
    // Watched: the call-out deletes itself when it closes (on a lost focus too).
    juce::Component::SafePointer<juce::CallOutBox> box (panel->accentCallout.getCallOutBox());
    ASSERT_NE (box, nullptr);
    // The wait ends when the box is on screen or the time runs out. A box that has deleted itself
    // makes the condition false, not a crash, and the check after the wait then reports it.
    harmolux::test::pumpUntil ([&box] { return box != nullptr && box->isShowing(); }, harmolux::test::hangGuardMs);
    ASSERT_NE (box, nullptr);
    // Both rectangles are taken in screen coordinates, as the swatch is known only relative to the
    // page content.
    const auto swatch = panel->content.localAreaToGlobal (panel->plusSwatchRect);
    const auto boxArea = box->getScreenBounds();
    // Being clear of the swatch on one side is enough, with up to 4 pixels of overlap allowed.
    // With a swatch ending at y = 120, a box starting at y = 116 passes as below it; one starting
    // at 115 must pass by another side.
    EXPECT_TRUE (boxArea.getY() >= swatch.getBottom() - 4 || boxArea.getBottom() <= swatch.getY() + 4
                 || boxArea.getX() >= swatch.getRight() - 4 || boxArea.getRight() <= swatch.getX() + 4)
        << "the call-out sits beside the swatch, not over it";
    // Also keeps the box near the swatch horizontally: a box 200 pixels wide may have its centre
    // at most 199 pixels from the swatch's centre.
    EXPECT_LT (std::abs (boxArea.getCentreX() - swatch.getCentreX()), boxArea.getWidth());

    auto* selector = panel->accentCallout.getSelector();
    ASSERT_NE (selector, nullptr);
    // The selector announces changes through the message loop and may merge two quick ones into
    // one announcement. So the checks below ask for at least one report and look only at the last
    // colour.
    selector->setCurrentColour (juce::Colour (0xFF112233));
    selector->setCurrentColour (juce::Colour (0xFF223344));
    // If the two changes were merged, a second report never comes and this wait runs its full two
    // seconds. That is a valid outcome, hence the short limit and the looser check that follows.
    harmolux::test::pumpUntil ([&] { return live.size() >= 2; }, 2000);
    ASSERT_GE (live.size(), 1u);
    EXPECT_EQ (live.back(), 0xFF223344u) << "the accent follows the picker live";
    EXPECT_TRUE (saved.empty()) << "nothing is saved while dragging";

    ASSERT_NE (box, nullptr) << "the call-out closed on its own";
    // dismiss only asks the box to close; the closing, and the save that comes with it, happen
    // once the message loop runs.
    box->dismiss();
    harmolux::test::pumpUntil ([&] { return ! saved.empty(); }, harmolux::test::hangGuardMs);
    // The wait above stops at the first save. The loop runs on for a moment so that a second save
    // would show up in the count below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (saved.size(), 1u) << "closing saves the colour once";
    EXPECT_EQ (saved[0].front(), 0xFF223344u);
    // The page must have been laid out again after the save, with a rectangle for the one saved
    // colour.
    EXPECT_EQ (panel->savedSwatchRects.size(), 1u);
}

// Destroys the panel with the call-out still on screen: the box must go as well, and the save that
// normally comes with closing must not happen.
TEST_F (OptionsLookPickerChild, PanelDestroyedWhilePickerOpen)
{
    int savedCalls = 0;
    panel->onSavedColoursChanged = [&] (const std::vector<juce::uint32>&) { ++savedCalls; };
    panel->showPage (6);
    panel->openCustomColourPicker();
    ASSERT_TRUE (panel->accentCallout.isOpen());
    juce::Component::SafePointer<juce::CallOutBox> box (panel->accentCallout.getCallOutBox());
    // No message loop runs between this change and the panel's destruction, so the selector's
    // announcement is still waiting when the panel goes. Delivering it late must not reach the
    // panel or its hook.
    panel->accentCallout.getSelector()->setCurrentColour (juce::Colour (0xFF445566));
    panel.reset();
    // The box deletes itself through the message loop, which the safe pointer shows by turning
    // null.
    harmolux::test::pumpUntil ([&] { return box == nullptr; }, harmolux::test::hangGuardMs);
    // Gives any late callback the chance to run before the save count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (box, nullptr) << "the call-out closes with the panel";
    EXPECT_EQ (savedCalls, 0) << "nothing is saved into a panel that is gone";
}

TEST_F (OptionsLookPickerChild, ChooserAndNoticesThroughTheirPrograms)
{
    // Must be in place before the first chooser is opened, because JUCE looks for zenity once and
    // keeps the answer for the life of the process.
    LookStandIns standIns;
    std::vector<juce::String> pictures;
    panel->onBackdropImageChanged = [&] (juce::String p) { pictures.push_back (p); };
    panel->showPage (6);

    const auto picture = juce::File::createTempFile (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        // The stream is closed at the end of this block, so the PNG is complete on disk before the
        // chooser hands out its path.
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // Cancelled first, then answered with the picture.
    panel->chooseImageButton.onClick();
    // A cancelled chooser reports nothing, so there is no condition to wait for. A fixed time is
    // given in which a wrong report could arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_TRUE (pictures.empty());
    setenv ("HARMOLUX_TEST_CHOOSER_RESULT", picture.getFullPathName().toRawUTF8(), 1);
    panel->chooseImageButton.onClick();
    harmolux::test::pumpUntil ([&] { return ! pictures.empty(); }, harmolux::test::hangGuardMs);
    ASSERT_EQ (pictures.size(), 1u);
    EXPECT_EQ (pictures[0], picture.getFullPathName());
    // Removing is offered once a picture is set, which shows that the panel took the answer over
    // as well as reporting it.
    EXPECT_TRUE (panel->removeImageButton.isVisible());
    picture.deleteFile();

    // The notices file opens through xdg-open with its path as one argument.
    const auto bundle = juce::File::createTempFile ("bundle $(touch pwned)");
    // The bundle's name holds a space and a $( ) expression, which a shell would split and expand.
    // The logged path equals the file's path only if it reached the opener untouched.
    const auto binaries = bundle.getChildFile ("Contents/x86_64-linux");
    binaries.createDirectory();
    bundle.getChildFile ("Contents/Resources").createDirectory();
    const auto notices = bundle.getChildFile ("Contents/Resources/THIRD-PARTY-NOTICES.txt");
    notices.replaceWithText ("licences");
    // The panel finds the notices from the place of the program file: from
    // Contents/x86_64-linux/Harmolux.so to Contents/Resources beside it. The program file itself
    // is never created, only its path is used.
    panel->noticesProgramFile = binaries.getChildFile ("Harmolux.so");
    panel->openerSearchPath = standIns.folder.getFullPathName();
    panel->showPage (11);
    ASSERT_TRUE (panel->noticesButton.isVisible());
    panel->noticesButton.onClick();
    harmolux::test::pumpUntil ([&] { return standIns.log.existsAsFile(); }, harmolux::test::hangGuardMs);
    EXPECT_EQ (standIns.log.loadFileAsString().trimEnd(), notices.getFullPathName());
    bundle.deleteRecursively();
}

namespace
{
/** One control of the look pages operated as a user would, and the hook calls it must make. A
    call ending in "*" matches any text starting with what comes before it. */
struct LookWalkStep
{
    int page;
    // Used as the trace label when a step fails; it does not choose the control.
    juce::String control;
    // Runs when the step's turn comes, not when the list is built, so it sees the page as the
    // steps before it left it.
    std::function<void()> operate;
    // The calls in the order they must arrive. The number has to match too, so an empty list means
    // that the step must call no hook.
    std::vector<juce::String> calls;
};

// Writes a colour as eight lower-case hex digits, alpha first. The padding matters for small
// values: 0 gives "0" and becomes "00000000", the text expected for no backdrop colour.
juce::String walkHex (juce::uint32 argb)
{
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8);
}

// The expected text "accentPaint live *" accepts any call starting with "accentPaint live ", while
// "glow on" accepts only itself.
bool walkCallMatches (const juce::String& expected, const juce::String& actual)
{
    return expected.endsWith ("*") ? actual.startsWith (expected.dropLastCharacters (1)) : expected == actual;
}
} // namespace

TEST_F (OptionsLookPickerChild, EveryControlOfTheLookPagesCallsItsHook)
{
    LookStandIns standIns;
    auto& p = *panel;
    // All hooks write into this one list as text, so the order of calls between different hooks is
    // checked along with their values.
    std::vector<juce::String> calls;
    auto record = [&calls] (juce::String call) { calls.push_back (call); };
    auto onOff = [] (bool on) { return juce::String (on ? "on" : "off"); };
    p.onThemeModeChanged = [&] (int i) { record ("themeMode " + juce::String (i)); };
    p.onAccentColourChanged = [&] (juce::uint32 c) { record ("accentColour " + walkHex (c)); };
    // The flag separates a paint to be kept from one shown while editing, so a step can tell
    // "saved" from "live".
    p.onAccentPaintChanged = [&] (const AccentPaint& paint, bool persist)
    { record ("accentPaint " + juce::String (persist ? "saved " : "live ") + paint.toString()); };
    p.onSavedColoursChanged = [&] (const std::vector<juce::uint32>& l)
    {
        juce::String text ("savedColours");
        for (auto c : l)
            text << " " << walkHex (c);
        record (text);
    };
    p.onSavedGradientsChanged = [&] (const std::vector<SavedGradient>& l)
    {
        juce::String text ("savedGradients");
        for (const auto& g : l)
            text << " " << g.name.quoted();
        record (text);
    };
    p.onBackdropColourChanged = [&] (juce::uint32 c) { record ("backdropColour " + walkHex (c)); };
    p.onBackdropImageChanged = [&] (juce::String path) { record ("backdropImage " + path.quoted()); };
    p.onBackdropFitChanged = [&] (int i) { record ("backdropFit " + juce::String (i)); };
    // Two decimals keep float rounding out of the comparison: the slider's right end reads "0.80"
    // whatever its last digits are.
    p.onBackdropDimChanged = [&] (float v) { record ("backdropDim " + juce::String (v, 2)); };
    p.onGlowChanged = [&] (bool on) { record ("glow " + onOff (on)); };
    p.onGlowAmountChanged = [&] (float v) { record ("glowAmount " + juce::String (v, 2)); };
    p.onPartnerColourChanged = [&] (const juce::String& text) { record ("partnerColour " + text.quoted()); };
    p.onFrameRateChanged = [&] (int i) { record ("frameRate " + juce::String (i)); };
    p.onGpuEffectsChanged = [&] (bool on) { record ("gpu " + onOff (on)); };
    p.onTransparentBackgroundChanged = [&] (bool on) { record ("transparent " + onOff (on)); };
    p.onFocusMode = [&] { record ("focusMode"); };
    p.onParticlesChanged = [&] (bool on) { record ("particles " + onOff (on)); };
    p.onParticleStyleChanged = [&] (int i) { record ("particleStyle " + juce::String (i)); };
    p.onMeterPaletteChanged = [&] (int m) { record ("meterPalette " + juce::String (m)); };
    p.onInterfaceFontChanged = [&] (const juce::String& f) { record ("interfaceFont " + f.quoted()); };
    p.onWidgetFontChanged = [&] (const juce::String& f) { record ("widgetFont " + f.quoted()); };
    p.onUiSizeChanged = [&] (int i) { record ("uiSize " + juce::String (i)); };
    p.onNoteNamesChanged = [&] (int i) { record ("noteNames " + juce::String (i)); };
    p.onGutterChanged = [&] (int px) { record ("gutter " + juce::String (px)); };
    p.onStatusBarVisibleChanged = [&] (bool on) { record ("statusBar " + onOff (on)); };
    p.onStatusBarItemChanged = [&] (int i, bool on) { record ("statusItem " + juce::String (i) + " " + onOff (on)); };
    p.onReportBug = [&] { record ("reportBug"); };
    p.onShareUsageChanged = [&] (bool on) { record ("shareUsage " + onOff (on)); };

    // The rows that only some states show: the lesson partner card and the GPU switch (the test
    // double of a device that exists).
    p.setLessonColourShown (true);
    p.setGpuState (false, true, false);

    // Operating a control: it (or the editor holding it) must be placed on the current page and
    // shown, as a user only reaches those.
    auto placed = [&p] (juce::Component& c)
    {
        // Climbs from the control to the page content. Being listed as shown is enough for the
        // control or one of its holders, but each of them must be visible. The gradient editor's
        // Save button, for example, can count through the editor that holds it.
        bool onPage = false, visible = ! c.getBounds().isEmpty();
        for (auto* up = &c; up != nullptr && up != &p.content; up = up->getParentComponent())
        {
            onPage = onPage || std::find (p.page.shown.begin(), p.page.shown.end(), up) != p.page.shown.end();
            visible = visible && up->isVisible();
        }
        // On failure the helpers leave the control alone, so a step that expects calls then also
        // fails on their number.
        EXPECT_TRUE (onPage && visible) << "not on the page";
        return onPage && visible;
    };
    auto segment = [&] (SegmentedControl& control, int index)
    {
        // The returned function outlives this helper call, so it keeps the control's address and a
        // copy of the index.
        return [&placed, c = &control, index]
        {
            if (! placed (*c))
                return;
            // Aims at the middle of a segment. A control 300 wide with 3 items has segments of
            // 100, so index 1 gives 100 * 1.5 = 150.
            const float width = (float) c->getWidth() / (float) c->getNumItems();
            const juce::Point<int> at ((int) (width * ((float) index + 0.5f)), c->getHeight() / 2);
            c->mouseUp (mouseAt (*c, at));
        };
    };
    auto flip = [&] (ToggleSwitch& toggle)
    {
        return [&placed, t = &toggle]
        {
            // A switch is only turned over, so whether a step expects "on" or "off" depends on the
            // state the earlier steps left it in.
            if (placed (*t))
                t->mouseUp (mouseAt (*t, t->getLocalBounds().getCentre()));
        };
    };
    // A press on the track at a proportion of its width (a linear slider jumps to the press).
    auto slide = [&] (juce::Slider& slider, float proportion)
    {
        return [&placed, s = &slider, proportion]
        {
            if (! placed (*s))
                return;
            // Kept inside the slider: at proportion 1 and a width of 200 the point would be 200,
            // one past the last pixel, and is held at 199.
            const juce::Point<int> at (juce::jlimit (0, s->getWidth() - 1, juce::roundToInt (proportion * (float) s->getWidth())),
                                       s->getHeight() / 2);
            s->mouseDown (mouseAt (*s, at));
            s->mouseUp (mouseAt (*s, at));
        };
    };
    // A pop-up list answered with an item (what the list's answer does to the box).
    auto choose = [&] (juce::ComboBox& box, int id)
    {
        return [&placed, b = &box, id]
        {
            // The synchronous notification calls the hook before this returns. Choosing the item
            // already selected sends nothing, so each choice must differ from the current one.
            if (placed (*b))
                b->setSelectedId (id, juce::sendNotificationSync);
        };
    };
    auto click = [&] (juce::Button& button)
    {
        return [&placed, b = &button]
        {
            // triggerClick posts the click, so the hook runs only once the message loop does.
            if (placed (*b))
                b->triggerClick();
        };
    };
    auto press = [&] (std::vector<juce::Rectangle<int>>& rects, int index, bool right = false)
    {
        // Keeps the address of the list and reads the rectangle at the time of the press. Tiles
        // such as saved colours do not exist yet when the steps are built, and each new layout may
        // move them.
        return [&p, r = &rects, index, right]
        {
            ASSERT_LT (index, (int) r->size()) << "no such tile";
            p.content.mouseDown (mouseAt (p.content, (*r)[(size_t) index].getCentre(),
                                          right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                                : juce::ModifierKeys()));
        };
    };
    // A context menu opened by a right-click and answered with one of its items.
    auto menu = [&] (std::vector<juce::Rectangle<int>>& rects, int index, std::function<void()> answer)
    {
        // The real right-click proves that a menu opens. The menu is then dismissed and the
        // panel's answer handler called directly with an item number, so the steps need not find
        // items on screen.
        return [&press, r = &rects, index, answer]
        {
            press (*r, index, true)();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
            // Returns true only if a menu was open, which makes it the check as well as the
            // clean-up.
            EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
            answer();
        };
    };

    const auto picture = juce::File::createTempFile (".png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    const auto bundle = juce::File::createTempFile ("bundle");
    bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    bundle.getChildFile ("Contents/Resources").createDirectory();
    const auto notices = bundle.getChildFile ("Contents/Resources/THIRD-PARTY-NOTICES.txt");
    notices.replaceWithText ("licences");
    p.noticesProgramFile = bundle.getChildFile ("Contents/x86_64-linux/Harmolux.so");
    p.openerSearchPath = standIns.folder.getFullPathName();

    const auto& builtIns = builtInGradients();
    // Going back from the Ocean gradient to a solid accent must report this colour, so it is
    // worked out from the same stops.
    const auto oceanDominant = AccentPaint::fromStops (builtIns[1].stops).dominantColour();
    // The partner colours are the lesson presets' solid text forms.
    const juce::StringArray partnerTexts { "", "ff5b8cff", "ff3ddc8a", "ffb07cff", "ffff6fb5", "ffffd166", "ff4dd0e1" };

    // The order of the steps matters, as each starts from the state the last one left. The saved
    // swatch exists only after the picker step, and Delete removes "My gradient", leaving the copy
    // made by Duplicate. Moving or dropping a step can break later ones.
    std::vector<LookWalkStep> steps {
        { 6, "Mode: Light", segment (p.themeModeControl, 1), { "themeMode 1" } },
        { 6, "Mode: Dark", segment (p.themeModeControl, 0), { "themeMode 0" } },
        { 6, "accent swatch Green", press (p.accentSwatchRects, 3), { "accentColour ff3ddc8a" } },
        { 6, "accent swatch white", press (p.accentSwatchRects, 8), { "accentColour ffffffff" } },
        { 6, "+ picker moved, then closed",
          [&]
          {
              p.content.mouseDown (mouseAt (p.content, p.plusSwatchRect.getCentre()));
              juce::Component::SafePointer<juce::CallOutBox> box (p.accentCallout.getCallOutBox());
              ASSERT_NE (box, nullptr) << "the picker did not open";
              harmolux::test::pumpUntil ([&box] { return box != nullptr && box->isShowing(); }, harmolux::test::hangGuardMs);
              ASSERT_NE (p.accentCallout.getSelector(), nullptr);
              // Picked with alpha 0x80 but expected back as ff102030: the accent and the saved
              // colour are both made opaque.
              p.accentCallout.getSelector()->setCurrentColour (juce::Colour (0x80102030));
              // Waits for the live report before closing, so that the accent call is in the list
              // ahead of the save.
              harmolux::test::pumpUntil ([&calls] { return ! calls.empty(); }, harmolux::test::hangGuardMs);
              ASSERT_NE (box, nullptr) << "the call-out closed on its own";
              box->dismiss();
          },
          { "accentColour ff102030", "savedColours ff102030" } },
        { 6, "saved swatch", press (p.savedSwatchRects, 0), { "accentColour ff102030" } },
        { 6, "saved swatch menu: Remove from saved", menu (p.savedSwatchRects, 0, [&] { p.savedColourMenuChosen (1, 0); }),
          { "savedColours" } },
        { 6, "Style: Gradient", segment (p.accentStyleControl, 1),
          { "accentPaint saved " + AccentPaint::fromStops (builtIns[0].stops).toString() } },
        { 6, "gradient tile Ocean", press (p.gradientTileRects, 1),
          { "accentPaint saved 0.0000:ff5b8cff,0.5000:ff5fd0bd,1.0000:ff3ddc8a" } },
        { 6, "New gradient tile", press (p.gradientTileRects, (int) builtIns.size()), {} },
        { 6, "gradient editor: a stop added on the strip",
          [&]
          {
              // The editor is a component with its own coordinates, so the press goes to it and
              // not to the page. The step matches only the start of the call, leaving the new
              // stop's place and colour open.
              if (placed (p.gradientEditor))
                  p.gradientEditor.mouseDown (mouseAt (p.gradientEditor, p.gradientEditor.strip.getCentre()));
          },
          { "accentPaint live *" } },
        { 6, "gradient editor: Save", click (p.gradientEditor.saveButton),
          { "savedGradients \"My gradient\"", "accentPaint saved *" } },
        { 6, "gradient menu: Duplicate",
          menu (p.gradientTileRects, (int) builtIns.size(), [&] { p.gradientMenuChosen (2, 0); }),
          { "savedGradients \"My gradient\" \"My gradient copy\"" } },
        { 6, "gradient menu: Edit", menu (p.gradientTileRects, (int) builtIns.size() + 1, [&] { p.gradientMenuChosen (1, 1); }),
          {} },
        { 6, "gradient editor: Cancel", click (p.gradientEditor.cancelButton), {} },
        { 6, "gradient menu: Delete", menu (p.gradientTileRects, (int) builtIns.size(), [&] { p.gradientMenuChosen (3, 0); }),
          { "savedGradients \"My gradient copy\"" } },
        { 6, "gradient tile Ocean again", press (p.gradientTileRects, 1), { "accentPaint saved *" } },
        { 6, "Style: Solid", segment (p.accentStyleControl, 0), { "accentColour " + walkHex (oceanDominant) } },
        { 6, "backdrop swatch none", press (p.backdropSwatchRects, 0), { "backdropColour 00000000" } },
        { 6, "backdrop swatch last", press (p.backdropSwatchRects, 7), { "backdropColour ff0047bb" } },
        { 6, "Picture: Choose... answered by the chooser",
          [&]
          {
              setenv ("HARMOLUX_TEST_CHOOSER_RESULT", picture.getFullPathName().toRawUTF8(), 1);
              click (p.chooseImageButton)();
              harmolux::test::pumpUntil ([&calls] { return ! calls.empty(); }, harmolux::test::hangGuardMs);
              // Cleared after the answer has arrived, so a chooser opened later would be
              // cancelled.
              unsetenv ("HARMOLUX_TEST_CHOOSER_RESULT");
          },
          { "backdropImage " + picture.getFullPathName().quoted() } },
        { 6, "Fit: Tile", segment (p.backdropFitControl, 3), { "backdropFit 3" } },
        { 6, "Fit: Stretch", segment (p.backdropFitControl, 2), { "backdropFit 2" } },
        { 6, "Fit: Fit", segment (p.backdropFitControl, 1), { "backdropFit 1" } },
        { 6, "Fit: Fill", segment (p.backdropFitControl, 0), { "backdropFit 0" } },
        { 6, "Dim at its right end", slide (p.backdropDimSlider, 1.0f), { "backdropDim 0.80" } },
        { 6, "Dim at its left end", slide (p.backdropDimSlider, 0.0f), { "backdropDim 0.00" } },
        { 6, "Picture: Remove", click (p.removeImageButton), { "backdropImage \"\"" } },
        { 6, "Glow on", flip (p.glowSwitch), { "glow on" } },
        { 6, "Amount at its right end", slide (p.glowAmountSlider, 1.0f), { "glowAmount 1.00" } },
        { 6, "Amount at its left end", slide (p.glowAmountSlider, 0.0f), { "glowAmount 0.20" } },
        { 6, "Glow off", flip (p.glowSwitch), { "glow off" } },
        { 6, "Frame rate: 60 fps", segment (p.fpsModeControl, 1), { "frameRate 1" } },
        { 6, "Frame rate: Match display", segment (p.fpsModeControl, 0), { "frameRate 0" } },
        { 6, "GPU acceleration on", flip (p.gpuSwitch), { "gpu on" } },
        { 6, "GPU acceleration off", flip (p.gpuSwitch), { "gpu off" } },
        { 6, "Transparent background on", flip (p.transparentSwitch), { "transparent on" } },
        { 6, "Focus mode", click (p.focusModeButton), { "focusMode" } },
        { 6, "Transparent background off", flip (p.transparentSwitch), { "transparent off" } },
    };
    // Partner colours: every item, "Same as accent" last (it starts selected).
    for (int id : { 2, 3, 4, 5, 6, 7, 1 })
        steps.push_back ({ 6, "partner colour " + p.partnerColourChoice.getItemText (id - 1),
                           choose (p.partnerColourChoice, id), { "partnerColour " + partnerTexts[id - 1].quoted() } });
    // Meter tiles: each colour map, then back to "Per widget".
    for (int tile : { 1, 2, 3, 4, 5, 6, 0 })
        steps.push_back ({ 7, "meter tile " + juce::String (tile), press (p.meterTileRects, tile),
                           { "meterPalette " + juce::String (tile - 1) } });
    steps.push_back ({ 8, "UI size: S", segment (p.uiSizeControl, 0), { "uiSize 0" } });
    steps.push_back ({ 8, "UI size: L", segment (p.uiSizeControl, 2), { "uiSize 2" } });
    steps.push_back ({ 8, "UI size: M", segment (p.uiSizeControl, 1), { "uiSize 1" } });
    for (int scheme : { 1, 2, 0 })
        steps.push_back ({ 8, "note names tile " + juce::String (scheme), press (p.namingTileRects, scheme),
                           { "noteNames " + juce::String (scheme) } });
    // The two ends of the track check the slider's range, 0 to 24 pixels.
    steps.push_back ({ 9, "Gutter at its right end", slide (p.gutterSlider, 1.0f), { "gutter 24" } });
    steps.push_back ({ 9, "Gutter at its left end", slide (p.gutterSlider, 0.0f), { "gutter 0" } });
    steps.push_back ({ 10, "Show status bar off", flip (p.statusBarSwitch), { "statusBar off" } });
    steps.push_back ({ 10, "Show status bar on", flip (p.statusBarSwitch), { "statusBar on" } });
    // Each item is turned over once and must report "off", so all seven have to start switched on.
    for (int item = 0; item < 7; ++item)
        steps.push_back ({ 10, "status item " + juce::String (item), flip (p.statusItemSwitches[(size_t) item]),
                           { "statusItem " + juce::String (item) + " off" } });
    steps.push_back ({ 11, "Report a bug...", click (p.aboutBugButton), { "reportBug" } });
    steps.push_back ({ 11, "Share usage data on", flip (p.shareUsageSwitch), { "shareUsage on" } });
    steps.push_back ({ 11, "Share usage data off", flip (p.shareUsageSwitch), { "shareUsage off" } });

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.control.toStdString());
        // The page is opened only when it changes, so steps in a row act on it as it stands, for
        // instance with the gradient editor still open.
        if (p.currentPage != step.page)
            p.showPage (step.page);
        // Emptied after the page is shown, so that only calls made by the control itself are
        // counted.
        calls.clear();
        step.operate();
        // Buttons click and call-outs close through the message loop.
        harmolux::test::pumpUntil ([&] { return calls.size() >= step.calls.size(); }, harmolux::test::hangGuardMs);
        // Catches calls beyond the expected ones. For a step expecting none the wait above ends at
        // once, so this is also where its posted click, such as the editor's Cancel, gets handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // Stops the whole walk at the first wrong count, since the later steps build on this one,
        // and lists the calls that did arrive.
        ASSERT_EQ (calls.size(), step.calls.size()) << juce::StringArray (calls.data(), (int) calls.size())
                                                           .joinIntoString (" | ");
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_TRUE (walkCallMatches (step.calls[i], calls[i])) << "expected " << step.calls[i] << ", got " << calls[i];
    }

    // The fonts: each box reports the family the user picked, as listed.
    p.showPage (8);
    // With fewer than two families there would be no other item to change to, and so no call to
    // check.
    ASSERT_GE (p.interfaceFontChoice.getNumItems(), 2);
    for (auto* box : { &p.interfaceFontChoice, &p.widgetFontChoice })
    {
        calls.clear();
        // Picks whichever of the first two items is not selected, because choosing the current one
        // would call no hook.
        const int id = box->getSelectedId() == 2 ? 1 : 2;
        choose (*box, id)();
        ASSERT_EQ (calls.size(), 1u);
        // Item ids count from 1 in list order, so id 2 is the item at index 1. The expected name
        // is read from the box, as the listed families are not written down here.
        EXPECT_EQ (calls[0], juce::String (box == &p.interfaceFontChoice ? "interfaceFont " : "widgetFont ")
                                 + box->getItemText (id - 1).quoted());
    }

    // "Third-party notices" calls no hook: it opens the file through the desktop opener.
    p.showPage (11);
    calls.clear();
    click (p.noticesButton)();
    harmolux::test::pumpUntil ([&] { return standIns.log.existsAsFile(); }, harmolux::test::hangGuardMs);
    EXPECT_EQ (standIns.log.loadFileAsString().trimEnd(), notices.getFullPathName());
    EXPECT_TRUE (calls.empty());
    // The gutter readout follows the slider: the integer and "px".
    p.showPage (9);
    // The readout is compared with the slider's own value and not a fixed number: a value of 12
    // must read "12px".
    slide (p.gutterSlider, 0.5f)();
    EXPECT_EQ (p.gutterReadout.getText(), juce::String (juce::roundToInt (p.gutterSlider.getValue())) + "px");

    picture.deleteFile();
    bundle.deleteRecursively();
}
