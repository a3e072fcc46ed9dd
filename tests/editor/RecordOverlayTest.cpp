/*
 * Checks the overlay that shows a toast and a recording badge over the editor, both as a child
 * component and as a desktop window of its own. Timing is mostly driven by hand: tests step the
 * badge, give the toast a false clock and call followTick themselves. Where the screen matters,
 * they ask the X server over separate connections for pixels and window places, send pointer
 * clicks, or feed events to a window's peer. The fixture supplies a plain window in the editor's
 * place; the last two tests use the real editor inside a shell window.
 */
#include "editor/EditorRig.h"
#include "editor/RecordOverlay.h"
#include "options/ClipDragButton.h"
#include "options/OptionsPanel.h"
#include "options/OptionsWindow.h"
#include "support/HangGuard.h"
#include "support/XTestPointer.h"

#include <cmath>
#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace editortest;

namespace
{
/** A window that counts the clicks that reach it. */
struct OverlayClickTarget : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
    // Fills the whole window with one opaque colour, which the screen test compares with the
    // pixels it reads back.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    int clicks = 0;
};

class RecordOverlayTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        // A desktop overlay stays hidden while another program is in front, so the tests start
        // with this process as the foreground owner.
        foreground.owner = ForegroundOwner::thisProcess;
        window.setBounds (120, 140, 500, 300);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    // Runs after a skip in SetUp too; the window is then not on the desktop and JUCE's
    // removeFromDesktop does nothing.
    void TearDown() override
    {
        window.removeFromDesktop();
        EditorTest::TearDown();
    }

    /** The badge's dot and text alpha, read off a picture of it. */
    static juce::uint8 dotAlpha (RecBadge& badge)
    {
        // The image starts fully transparent, so the alpha read back is just what the badge
        // painted.
        juce::Image image (juce::Image::ARGB, badge.getWidth(), badge.getHeight(), true);
        juce::Graphics g (image);
        // The true makes JUCE leave out the component's own alpha level, so a fade has to come
        // from the painting itself to be seen here.
        badge.paintEntireComponent (g, true);
        return image.getPixelAt (4, badge.getHeight() / 2).getAlpha();
    }

    OverlayClickTarget window;
};
} // namespace

// The message loop does not run here, so the badge ages by the explicit step() calls alone.
// Strength is 1 up to step 90 and then (120 - steps) / 30, until the badge hides at step 120.
TEST_F (RecordOverlayTest, TheBadgeHoldsNinetyTicksFadesOverThirtyAndRestartsWhenShownAgain)
{
    RecordOverlay overlay (false);
    // Adds the overlay without making it visible; showing an indicator has to do that.
    window.addChildComponent (overlay);
    overlay.setTarget (&window, window.getLocalBounds(), 0);
    overlay.showBadge (true);
    auto& badge = overlay.getBadge();
    ASSERT_TRUE (badge.isVisible());
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (badge.getBounds(), juce::Rectangle<int> (16, 12, 96, 18));
    EXPECT_EQ (dotAlpha (badge), (juce::uint8) std::lround (0.85 * 255));

    for (int i = 0; i < 90; ++i)
        badge.step();
    EXPECT_EQ (badge.fade(), 1.0f) << "full strength for the first 90 ticks";
    badge.step();
    EXPECT_LT (badge.fade(), 1.0f);
    // One step past 90 plus these 14 makes 105, so (120 - 105) / 30 = 0.5. The dot's alpha is then
    // 0.5 * 0.85 * 255, about 108, against 217 at full strength.
    for (int i = 0; i < 14; ++i)
        badge.step();
    EXPECT_NEAR (badge.fade(), 15.0f / 30.0f, 1e-6f);
    EXPECT_NEAR (dotAlpha (badge), std::lround (0.5 * 0.85 * 255), 1);

    overlay.showBadge (false); // mid-fade: full strength again, for 120 more ticks
    EXPECT_EQ (badge.fade(), 1.0f);
    EXPECT_FALSE (badge.isRecording());
    // The count began again at the second showBadge, so 119 steps leave the badge visible at its
    // faintest and the next one hides it.
    for (int i = 0; i < 119; ++i)
        badge.step();
    EXPECT_TRUE (badge.isVisible());
    badge.step();
    EXPECT_FALSE (badge.isVisible()) << "hidden at 120";
    // Painting directly ignores visibility, so the 0 shows that the fade itself reached nothing.
    EXPECT_EQ (dotAlpha (badge), 0);
}

TEST_F (RecordOverlayTest, ToastWidthsAndPlaceOnWideAndNarrowOverlays)
{
    RecordOverlay overlay (false);
    window.addChildComponent (overlay);
    auto& toast = overlay.getToast();
    const juce::String shortText = "Saved", longText = "A notice far too long for any narrow overlay to hold in full";
    struct Case
    {
        int width, inset;
        // A reference, so the strings must outlive the table; both are locals declared before it.
        const juce::String& text;
    };
    // The width is capped at the overlay's width less 24, but that cap does not fall below 120. At
    // 300 wide it is 276; at 100 wide it is 120 and not 76, so a long notice starts at 100 - 120 -
    // 12 = -32, past the left edge. The inset of 36 moves the top from 12 to 48.
    const Case cases[] = { { 500, 0, shortText }, { 500, 36, shortText }, { 100, 0, longText }, { 300, 0, longText } };
    for (const auto& c : cases)
    {
        overlay.setTarget (&window, { 0, 0, c.width, 300 }, c.inset);
        overlay.showMessage (c.text, 3000);
        const int ideal = (int) std::ceil (uiFont (13.0f, 500).getStringWidthFloat (c.text)) + 58;
        const int expected = juce::jmin (ideal, juce::jmax (c.width - 24, 120));
        EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> (c.width - expected - 12, c.inset + 12, expected, 44)) << c.width;
    }
}

TEST_F (RecordOverlayTest, HidesOnTheStepAfterBothIndicatorsWent)
{
    RecordOverlay overlay (false);
    window.addChildComponent (overlay);
    overlay.setTarget (&window, window.getLocalBounds(), 0);
    double now = 1000.0;
    // Replaces the clock before the message is shown, so the toast's whole 100 ms are counted in
    // this variable and the test need not sleep.
    overlay.getToast().clock = [&] { return now; };
    overlay.showMessage ("Take saved", 100);
    overlay.showBadge (true);
    EXPECT_TRUE (overlay.isFollowing());
    EXPECT_EQ (RecordOverlay::tickMilliseconds, 33);

    // Lands exactly on the end of the toast's time, 1000 + 100, which already counts as up.
    now += 100.0;
    overlay.getToast().hideIfTimeIsUp();
    overlay.followTick();
    EXPECT_TRUE (overlay.isVisible()) << "the badge is still up";
    // Uses up the badge's whole life. With both indicators gone, one followTick is enough to hide
    // the overlay and end the following.
    for (int i = 0; i < RecBadge::lifeTicks; ++i)
        overlay.getBadge().step();
    overlay.followTick();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isFollowing());
}

// Plays through one overlay's life: asked for while another program is in front, shown once this
// one is back, moved along with its target, removed with its toast and brought back by a badge.
// The clock is false and followTick is called by hand, so every change happens at a known line.
TEST_F (RecordOverlayTest, OnTheDesktopItFollowsTheForegroundAndTheEditorsPlace)
{
    RecordOverlay overlay (true);
    EXPECT_FALSE (overlay.isOnDesktop()) << "no window (and no refresh timer of its own) while nothing is up";
    EXPECT_FALSE (overlay.isVisible());
    double now = 1000.0;
    overlay.getToast().clock = [&] { return now; };

    foreground.owner = ForegroundOwner::otherProcess;
    // The area is relative to the target window. With the window at (120, 140) it lies at (120,
    // 180) on the screen, and after the move to (200, 180) it lies at (200, 220).
    overlay.setTarget (&window, { 0, 40, 500, 260 }, 0);
    overlay.showMessage ("Take saved", 3000);
    EXPECT_FALSE (overlay.isVisible()) << "another program is in front";
    // A tick must not bring the overlay up while the other program stays in front. The message is
    // kept, not dropped: the tick after the owner changes shows it without a new showMessage.
    overlay.followTick();
    EXPECT_FALSE (overlay.isVisible());

    foreground.owner = ForegroundOwner::thisProcess;
    overlay.followTick();
    EXPECT_TRUE (overlay.isVisible()) << "back with the program";
    ASSERT_TRUE (overlay.isOnDesktop());
    const auto flags = overlay.getPeer()->getStyleFlags();
    // Both flags are needed so that the overlay's window takes neither the clicks nor the keys
    // meant for the editor beneath it.
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresMouseClicks, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_EQ (overlay.getScreenBounds(), window.localAreaToGlobal (juce::Rectangle<int> (0, 40, 500, 260)));

    window.setTopLeftPosition (200, 180);
    overlay.followTick();
    EXPECT_EQ (overlay.getScreenBounds(), juce::Rectangle<int> (200, 220, 500, 260)) << "follows the editor";

    foreground.owner = ForegroundOwner::none;
    overlay.followTick();
    EXPECT_TRUE (overlay.isVisible()) << "no active window counts as ours";
    harmolux::test::savePng (snapshotOf (overlay), "record-overlay-desktop");

    // The clock has stood still until now, so the toast had its full 3000 ms left through all the
    // changes of foreground.
    now += 3000.0;
    overlay.getToast().hideIfTimeIsUp();
    overlay.followTick();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isOnDesktop()) << "the window goes with the last indicator";
    EXPECT_FALSE (overlay.isFollowing());

    // No new setTarget or followTick comes before the checks, so showing the badge must by itself
    // make the window again and put it at the remembered place.
    overlay.showBadge (false);
    EXPECT_TRUE (overlay.isVisible());
    ASSERT_TRUE (overlay.isOnDesktop()) << "and comes back for the next one";
    EXPECT_EQ (overlay.getScreenBounds(), juce::Rectangle<int> (200, 220, 500, 260)) << "in the editor's place";
}

namespace
{
/** The colour the X server shows at a point of the screen (what a user sees there). */
juce::Colour screenColourAt (juce::Point<int> p)
{
    // A connection of its own, so it sees what the server has already drawn, not what JUCE still
    // means to paint; callers let the message loop run first. Reading the root window includes the
    // windows on top of it. The point must lie on the screen, or XGetImage raises an X error.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Colour colour;
    if (XImage* image = XGetImage (display, DefaultRootWindow (display), p.x, p.y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        // Takes red, green and blue from bits 16, 8 and 0, so it expects a screen with 8 bits per
        // channel in that order. If the connection or the image fails, the result is the default
        // colour, transparent black.
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return colour;
}
} // namespace

TEST_F (RecordOverlayTest, OnTheDesktopOnlyTheToastAndBadgeCoverTheEditor)
{
    // Xvfb has no compositing manager, like some desktops: a see-through window is drawn opaque
    // there, so everything of the overlay but its indicators must be cut away.
    RecordOverlay overlay (true);
    overlay.setTarget (&window, window.getLocalBounds(), 0);
    overlay.showMessage ("Take saved", 3000);
    overlay.showBadge (true);
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return overlay.isShowing(); }, harmolux::test::hangGuardMs));
    // isShowing() tells only JUCE's side; the extra time lets the window be mapped and painted on
    // the server before pixels are read.
    harmolux::test::pumpMessages (200);

    const auto editorColour = juce::Colours::darkslategrey;
    // Both points are clear of the indicators. The badge ends at y = 30 and the toast at y = 56
    // near the right edge; the first point is at (250, 200) in the window, the second at (20, 50),
    // just under the badge.
    const auto besideTheIndicators = window.localPointToGlobal (juce::Point<int> (250, 200));
    const auto belowTheBadge = overlay.getBadge().getScreenBounds().getBottomLeft().translated (4, 20);
    for (auto p : { besideTheIndicators, belowTheBadge })
    {
        // The masks drop the alpha byte, as only the colour on the screen counts.
        const auto seen = screenColourAt (p);
        EXPECT_EQ (seen.getARGB() & 0xffffff, editorColour.getARGB() & 0xffffff)
            << "the editor shows at " << p.toString() << ", not the overlay's blank (" << seen.toDisplayString (false) << ")";
    }
    // Guards the checks above: they would pass just as well if the overlay had not been drawn at
    // all.
    const auto onToast = screenColourAt (overlay.getToast().getScreenBounds().getCentre());
    EXPECT_NE (onToast.getARGB() & 0xffffff, editorColour.getARGB() & 0xffffff) << "the toast itself shows";
}

TEST_F (RecordOverlayTest, ClicksPassThroughInBothModes)
{
    // Clicks made through XTest go through the X server, which picks the window that gets them.
    // That tests the desktop overlay's real input handling, which calling mouseDown would not.
    harmolux::test::XTestPointer pointer;
    if (! pointer.available())
        GTEST_SKIP() << "needs the XTest extension";
    harmolux::test::pumpMessages (100);

    for (bool onDesktop : { false, true })
    {
        RecordOverlay overlay (onDesktop);
        // As a child the overlay shares the target's window, so JUCE's hit testing has to let the
        // click through; as a desktop window it stays parentless and the server has to.
        if (! onDesktop)
            window.addChildComponent (overlay);
        overlay.setTarget (&window, window.getLocalBounds(), 0);
        overlay.showMessage ("Click through me", 3000);
        overlay.showBadge (true);
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return overlay.isShowing(); }, harmolux::test::hangGuardMs));
        harmolux::test::pumpMessages (100);

        window.clicks = 0;
        const auto onToast = overlay.getToast().getScreenBounds().getCentre();
        const auto onBadge = overlay.getBadge().getScreenBounds().getCentre();
        pointer.clickAt (onToast.x, onToast.y);
        // The result is not checked here: if this click is lost, the wait for two clicks below
        // fails and its message gives the count.
        harmolux::test::pumpUntil ([&] { return window.clicks == 1; }, harmolux::test::hangGuardMs);
        overlay.followTick(); // the window the click raised goes back under the overlay
        pointer.clickAt (onBadge.x, onBadge.y);
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return window.clicks == 2; }, harmolux::test::hangGuardMs))
            << (onDesktop ? "desktop" : "child") << " mode: " << window.clicks << " clicks arrived";
    }
}

TEST_F (RecordOverlayTest, PicturesOfTheBadgeAndToastsInBothThemes)
{
    // Theme and background change together, so the expected dot colours must be worked out inside
    // the loop, from the palette then in force.
    for (int theme : { 0, 1 })
    {
        setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
        const auto background = juce::Colour (theme == 0 ? 0xFF0B0B0Du : 0xFFF4F4F6u);
        RecordOverlay overlay (false);
        window.addChildComponent (overlay);
        overlay.setTarget (&window, { 0, 0, 240, 120 }, 0);

        struct Shot
        {
            const char* name;
            bool recording;
            int steps;
        };
        for (const auto& shot : { Shot { "rec", true, 0 }, Shot { "stopped", false, 0 }, Shot { "fading", true, 105 } })
        {
            // Showing the badge again restarts its fade, so the shots do not add up: "fading" is
            // 105 steps from full strength, not from where the previous shot ended.
            overlay.showBadge (shot.recording);
            for (int i = 0; i < shot.steps; ++i)
                overlay.getBadge().step();
            const auto image = snapshotOf (overlay, background);
            harmolux::test::savePng (image, juce::String ("record-badge-") + shot.name + "-" + juce::String (theme));
            // The badge sits at (16, 12) and the middle of its dot at (4, 9) within it, so the
            // pixel is (20, 21).
            const auto dot = image.getPixelAt (16 + 4, 12 + 9);
            const auto expectedDot = juce::Colour (shot.recording ? themePalette().accent : themePalette().textMuted);
            // After 105 steps 15 of the 30 fade steps are left, so the strength is 0.85 * 0.5 =
            // 0.425. Mixing the background with the dot's colour by that share gives the pixel a
            // translucent dot leaves.
            const float strength = shot.steps == 0 ? 0.85f : 0.85f * 15.0f / 30.0f;
            const auto blended = background.interpolatedWith (expectedDot, strength);
            EXPECT_NEAR (dot.getRed(), blended.getRed(), 3) << shot.name;
            EXPECT_NEAR (dot.getGreen(), blended.getGreen(), 3) << shot.name;
            EXPECT_NEAR (dot.getBlue(), blended.getBlue(), 3) << shot.name;
        }

        // In a 150 px wide overlay a toast can reach from x = 12 to 138 and would lie over the
        // badge, so the badge goes before the toast pictures.
        overlay.getBadge().setVisible (false);
        overlay.setTarget (&window, { 0, 0, 150, 80 }, 0);
        overlay.showMessage ("Saved", 3000);
        harmolux::test::savePng (snapshotOf (overlay, background), "record-toast-short-narrow-" + juce::String (theme));
        EXPECT_EQ (overlay.getToast().getRight(), 150 - 12);
        overlay.showMessage ("Saved the take as Harmolux Take 2026-12-14 10-05-33_2.mp4 in My Videos", 3000);
        harmolux::test::savePng (snapshotOf (overlay, background), "record-toast-long-narrow-" + juce::String (theme));
        // 150 - 24 = 126, still above the floor of 120, so the long text is held to that width.
        EXPECT_EQ (overlay.getToast().getWidth(), 126);
    }
    // The loop ends on theme 1, so theme 0 is put back.
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}

namespace
{
/** Where the X server has a window of ours, in screen pixels (what xwininfo reports). */
juce::Rectangle<int> serverAreaOf (juce::Component& c)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    // JUCE hands out the X window's id as a pointer, hence the cast through an integer. The
    // component must be on the desktop, or there is no id to ask about.
    const auto window = (Window) reinterpret_cast<std::uintptr_t> (c.getWindowHandle());
    Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    juce::Rectangle<int> area;
    // XGetGeometry gives a place relative to the parent window, which may be a window manager's
    // frame, so the window's own (0, 0) is translated to the root instead and x and y go unused.
    // If either call fails the area stays empty.
    if (XGetGeometry (display, window, &root, &x, &y, &w, &h, &border, &depth) != 0
        && XTranslateCoordinates (display, window, root, 0, 0, &screenX, &screenY, &child) != 0)
        area = { screenX, screenY, (int) w, (int) h };
    XCloseDisplay (display);
    return area;
}

/** Moves a top-level window on the server, as a window manager or xdotool would. */
void moveOnServer (juce::Component& topLevel, juce::Point<int> to)
{
    if (Display* display = XOpenDisplay (nullptr))
    {
        XMoveWindow (display, (Window) reinterpret_cast<std::uintptr_t> (topLevel.getWindowHandle()), to.x, to.y);
        // Waits until the server has handled the move. JUCE hears of it later, as an event, so the
        // caller still has to run the message loop.
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace

TEST_F (RecordOverlayTest, TheStandaloneEditorsOverlayWindowStaysOverTheCanvasShownOrNot)
{
    // The real editor in a window like the standalone program's: its overlay is a window of its
    // own, which must sit over the canvas whenever the editor's window moves or changes size,
    // also while no toast shows (it used to stay where the editor was first laid out).
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    auto& overlay = editor.recordOverlay;
    ASSERT_TRUE (overlay.isOnDesktopOverlay());
    // Declared after the rig, so it is destroyed first, while the editor it shows but does not own
    // still exists.
    juce::DocumentWindow shell ("Harmolux", juce::Colours::black, juce::DocumentWindow::closeButton);
    shell.setUsingNativeTitleBar (false);
    shell.setContentNonOwned (&editor, true);
    shell.setTopLeftPosition (60, 60);
    shell.setVisible (true);
    harmolux::test::pumpMessages (100);

    // Worked out afresh on every call, because the steps below move and resize the editor.
    const auto canvasOnScreen = [&] { return editor.localAreaToGlobal (editor.getCanvas()->getBounds()); };
    const auto followsTheCanvas = [&]
    {
        // Without a toast or badge up the overlay has no window: its place is kept for the next.
        return overlay.getScreenBounds() == canvasOnScreen()
               && (! overlay.isOnDesktop() || serverAreaOf (overlay) == canvasOnScreen());
    };
    const auto check = [&] (const char* step)
    {
        // The wait's result is not used; the checks after it show which rectangle is off and at
        // which step.
        harmolux::test::pumpUntil (followsTheCanvas, 3000);
        EXPECT_EQ (overlay.getScreenBounds(), canvasOnScreen()) << step;
        if (overlay.isOnDesktop())
        {
            EXPECT_EQ (serverAreaOf (overlay), canvasOnScreen()) << step << " (the X server's window)";
        }
    };

    check ("first shown");
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isOnDesktop()) << "no window while nothing is up";
    shell.setTopLeftPosition (300, 200);
    check ("the program moved its window");
    moveOnServer (shell, { 150, 120 });
    // This wait has to come before the check. Until JUCE has heard of the move, the overlay and
    // the canvas still agree at the old place, and the check would pass without testing anything.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return shell.getScreenPosition() == juce::Point<int> (150, 120); }, harmolux::test::hangGuardMs));
    check ("the window moved on the server");
    editor.setWindowContentSize (900, 600, false);
    check ("resized");
    editor.openOptions();
    check ("the options window open");

    overlay.showMessage ("Take saved", 3000);
    EXPECT_TRUE (overlay.isVisible());
    ASSERT_TRUE (overlay.isOnDesktop());
    check ("a toast up");
    shell.setTopLeftPosition (90, 70);
    check ("moved under the toast");
    // The overlay may fit the canvas while its content does not, so the toast's own place is
    // checked too, 12 px in from the right.
    EXPECT_EQ (overlay.getToast().getScreenBounds().getRight(), canvasOnScreen().getRight() - 12) << "the toast at the canvas's right";
}

TEST_F (RecordOverlayTest, AfterAPressOnTheClipControlTheWheelStillScrollsTheOptionsAboveTheEditor)
{
    // The standalone editor with its options window over it, driven through the options
    // window's own peer as the X events of a press, a drag and a wheel arrive. A press on the
    // clip control shows a toast; the overlay coming to the front must not leave the editor's
    // window counted as covering the options window, where the wheel would then reach nothing.
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    juce::DocumentWindow shell ("Harmolux", juce::Colours::black, juce::DocumentWindow::closeButton);
    shell.setUsingNativeTitleBar (false);
    shell.setContentNonOwned (&editor, true);
    shell.setTopLeftPosition (60, 60);
    shell.setVisible (true);
    editor.openOptions();
    ASSERT_NE (editor.optionsWindow, nullptr);
    auto& options = *editor.optionsWindow;
    auto& panel = *editor.optionsPanel;
    panel.showPage (2);
    options.setTopLeftPosition (shell.getScreenPosition() + juce::Point<int> (40, 40)); // over the editor
    harmolux::test::pumpMessages (100);
    auto* peer = options.getPeer();
    ASSERT_NE (peer, nullptr);
    // If the whole page fitted, the wheel could not move it and the checks below would fail for
    // the wrong reason.
    ASSERT_GT (panel.viewport.getViewedComponent()->getHeight(), panel.viewport.getHeight()) << "a page that scrolls";

    // Starts from the real time and is then moved on by hand, so the events can claim a press of
    // half a second without the test sleeping.
    double now = (double) juce::Time::currentTimeMillis();
    const auto inPeer = [&] (juce::Component& c, juce::Point<int> local)
    { return peer->globalToLocal (c.localPointToGlobal (local).toFloat()); };
    // Sends one mouse event, heldMs after the one before. With the button down it is a press or a
    // drag; without, it is a move or, after a press, the release.
    const auto send = [&] (juce::Point<float> at, bool down, double heldMs)
    {
        now += heldMs;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                (juce::int64) now);
    };
    const auto wheelScrolls = [&]
    {
        // Starts from the top each time, so any offset found at the end comes from this one wheel
        // event.
        panel.viewport.setViewPosition (0, 0);
        const auto overPage = inPeer (panel.viewport, panel.viewport.getLocalBounds().getCentre());
        // The case matters only where the editor's window lies beneath the options; elsewhere the
        // wheel would prove nothing.
        EXPECT_TRUE (shell.getScreenBounds().contains (peer->localToGlobal (overPage).roundToInt())) << "over the editor's window";
        send (overPage, false, 50.0); // the pointer moves onto the page
        // A negative deltaY scrolls down, which raises the view's offset.
        juce::MouseWheelDetails wheel { 0.0f, -50.0f / 256.0f, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, overPage, (juce::int64) now, wheel);
        return panel.viewport.getViewPositionY() > 0;
    };
    EXPECT_TRUE (wheelScrolls()) << "before any press";

    // A press held half a second without moving is a click: the clip is asked for (there is no
    // audio here, so the toast says why nothing was saved), and the wheel still scrolls.
    auto& clip = *panel.clipButton;
    const auto onClip = inPeer (clip, clip.getLocalBounds().getCentre());
    send (onClip, false, 50.0);
    send (onClip, true, 50.0);
    // The pointer drifts by (3, 2), about 3.6 px, and so stays under the 7 px that make a drag.
    // The two steps of 250 ms give the half second.
    send (onClip + juce::Point<float> (3.0f, 2.0f), true, 250.0);
    send (onClip + juce::Point<float> (3.0f, 2.0f), false, 250.0);
    const auto& toast = editor.recordOverlay.getToast();
    ASSERT_TRUE (toast.isVisible()) << "the click was taken for a drag";
    EXPECT_TRUE (toast.getText().startsWith ("No clip saved")) << toast.getText();
    // The overlay's window must really be up here, or the wheel check that follows would not cover
    // the case.
    ASSERT_TRUE (editor.recordOverlay.isOnDesktop());
    EXPECT_TRUE (wheelScrolls()) << "after the press on the clip control, under its toast";

    // A drag past 7 px still hands the clip's files to the desktop's drag, once.
    juce::TemporaryFile take (".wav");
    ASSERT_TRUE (take.getFile().replaceWithText ("RIFF"));
    // Keeps the panel's own source of clip files, to be put back after the drag; the replacement
    // refers to a local file.
    const auto realClip = panel.getClipFiles;
    panel.getClipFiles = [&] { return juce::Array<juce::File> { take.getFile() }; };
    std::vector<juce::StringArray> drags;
    const auto previous = clipFileDragStarter();
    // Records the drag instead of starting one on the desktop, which the test could not finish.
    clipFileDragStarter() = [&] (const juce::StringArray& paths) { drags.push_back (paths); };
    // The last wheel check left the page scrolled. Going back to the top has to come before the
    // control's place is worked out.
    panel.viewport.setViewPosition (0, 0);
    const auto from = inPeer (clip, clip.getLocalBounds().getCentre());
    send (from, false, 50.0);
    send (from, true, 50.0);
    // The moves reach 6, 12, 18 and 24 px: the first is too short, the second starts the drag, and
    // the last two must not start another.
    for (int step = 1; step <= 4; ++step)
        send (from + juce::Point<float> (6.0f * (float) step, 0.0f), true, 20.0);
    send (from + juce::Point<float> (24.0f, 0.0f), false, 20.0);
    // Put back before the assertions, since a failing ASSERT leaves the test at once and the
    // starter would keep a reference to the dead local list.
    clipFileDragStarter() = previous;
    panel.getClipFiles = realClip;
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0], juce::StringArray (take.getFile().getFullPathName()));
    EXPECT_TRUE (wheelScrolls()) << "after a drag";
    editor.closeOptions();
}
