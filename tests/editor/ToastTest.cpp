/*
 * Drives a toast through RecordOverlay inside a real desktop window and checks its timing,
 * placement and drawing. The fixture supplies window and overlay; a test calls showMessage() and
 * then inspects the toast the overlay owns. Most timing tests replace the toast's clock with a
 * local variable, advance it and call hideIfTimeIsUp() themselves, while one leaves the real timer
 * to do it. Expiry hides the toast at once and leaves a fade running in the desktop's animator, so
 * those tests end by waiting for it. The drawing tests read pixels from snapshots.
 */
#include "editor/RecordOverlay.h"
#include "editor/Toast.h"
#include "editor/EditorTestSupport.h"

using namespace editortest;

namespace
{
class ToastTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A skip here leaves out the test body, but TearDown() still runs, so it has to cope with
        // a window that was not put on the desktop.
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        window.setBounds (50, 50, 600, 300);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.addChildComponent (overlay);
        // The last argument moves the toast down from the top edge: 0 here, 36 in the focus mode
        // check.
        overlay.setTarget (&window, { 0, 0, 600, 300 }, 0);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        EditorTest::TearDown();
    }

    juce::Component window;
    // Declared after the window it is a child of, so it is destroyed first.
    RecordOverlay overlay { false };
};
} // namespace

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Runs the message loop until no fade-out proxy is animating any more. */
bool waitForFadesToFinish()
{
    // The animator is shared by the whole desktop, so an animation of any component keeps this
    // waiting; a fade left over from one test would disturb the next.
    return harmolux::test::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 10000);
}
} // namespace

// The toast's time runs on a clock that these tests move by hand; hideIfTimeIsUp() is what the
// toast's timer calls when it fires, so each check sees exactly the time it names.

TEST_F (ToastTest, ShowsForItsTimeThenFadesOutHidden)
{
    auto& toast = overlay.getToast();
    double now = 1000.0;
    // Captures by reference, so raising now moves the toast's clock. Shown at 1000 for 400 ms, the
    // notice is still up at 1399 and gone at 1400.
    toast.clock = [&] { return now; };

    overlay.showMessage ("Saved layout", 400);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getAlpha(), 1.0f);

    now += 399.0;
    toast.hideIfTimeIsUp();
    EXPECT_TRUE (toast.isVisible()) << "a timer firing 1 ms early waits for the rest";

    now += 1.0;
    toast.hideIfTimeIsUp();
    EXPECT_FALSE (toast.isVisible()) << "hidden once its time ran out";
    EXPECT_TRUE (waitForFadesToFinish());
}

TEST_F (ToastTest, ItsOwnTimerHidesItAfterItsTime)
{
    auto& toast = overlay.getToast();
    // Read before the notice is shown, so the measured span cannot come out shorter than the
    // toast's real time on screen.
    const double shown = nowMs();
    overlay.showMessage ("Saved layout", 200);
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return ! toast.isVisible(); }, 10000)) << "the timer hides it";
    EXPECT_GE (nowMs() - shown, 200.0) << "not before its time, even when the timer fires early";
    EXPECT_TRUE (waitForFadesToFinish());
}

TEST_F (ToastTest, ASecondNoticeReplacesTheTextAndRestartsTheTime)
{
    auto& toast = overlay.getToast();
    double now = 1000.0;
    toast.clock = [&] { return now; };

    overlay.showMessage ("First", 300);
    // The first notice would end at 1300. The second is shown at 1200 and ends at 1500, so the
    // checks at 1400 and 1499 find it visible and the one at 1500 does not.
    now += 200.0;
    overlay.showMessage ("Second", 300);
    EXPECT_EQ (toast.getText(), "Second");

    now += 200.0; // 400 ms after the first notice, 200 ms after the second
    toast.hideIfTimeIsUp();
    EXPECT_TRUE (toast.isVisible()) << "the second notice has its own full time";
    EXPECT_EQ (toast.getAlpha(), 1.0f);

    now += 99.0;
    toast.hideIfTimeIsUp();
    EXPECT_TRUE (toast.isVisible());

    now += 1.0; // 300 ms after the second
    toast.hideIfTimeIsUp();
    EXPECT_FALSE (toast.isVisible());
    EXPECT_TRUE (waitForFadesToFinish());
}

TEST_F (ToastTest, ANoticeDuringTheFadeIsOpaqueAtOnce)
{
    auto& toast = overlay.getToast();
    double now = 1000.0;
    toast.clock = [&] { return now; };

    overlay.showMessage ("First", 50);
    now += 50.0;
    toast.hideIfTimeIsUp();
    EXPECT_FALSE (toast.isVisible()) << "expired: fading";
    // Stops the test if no fade is running, since the checks below would then prove nothing.
    ASSERT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating()) << "the fade runs on a proxy";

    // The clock stays at 1050 while the message loop runs below, so these 3000 ms do not run out
    // and only the old fade could hide the toast.
    overlay.showMessage ("Again", 3000);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getAlpha(), 1.0f);
    // Asks about the toast itself; a proxy may still be fading, which the next line waits for.
    EXPECT_FALSE (juce::Desktop::getInstance().getAnimator().isAnimating (&toast)) << "the old fade is dropped";
    EXPECT_TRUE (waitForFadesToFinish());
    EXPECT_TRUE (toast.isVisible()) << "the old fade must not hide the new notice";
    EXPECT_EQ (toast.getAlpha(), 1.0f);
}

TEST_F (ToastTest, HangsInTheTopRightCornerAndNeverWiderThanItsIdealWidth)
{
    auto& toast = overlay.getToast();
    overlay.showMessage ("Saved as the default Keyboard", 3000);
    const int ideal = toast.getIdealWidth();
    EXPECT_EQ (ideal, (int) std::ceil (uiFont (13.0f, 500).getStringWidthFloat ("Saved as the default Keyboard")) + 58);
    // The toast keeps 12 pixels from the right and top edges: an ideal width of 200 would put its
    // left edge at 600 - 200 - 12 = 388.
    EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> (600 - ideal - 12, 12, ideal, 44));

    overlay.setTarget (&window, { 0, 0, 600, 300 }, 36); // focus mode
    // The 36 pixel offset plus the 12 pixel margin.
    EXPECT_EQ (toast.getY(), 48);

    // A narrow overlay still allows 120 pixels, wider than its inner width.
    overlay.setTarget (&window, { 0, 0, 100, 300 }, 0);
    EXPECT_EQ (toast.getWidth(), 120);
    // The right margin is kept even when the toast does not fit, so x is -32 and its left part
    // lies outside the overlay.
    EXPECT_EQ (toast.getX(), 100 - 120 - 12);

    // With no text only the fixed 58 pixels around it remain.
    Toast empty;
    EXPECT_EQ (empty.getIdealWidth(), 58);
}

TEST_F (ToastTest, DrawsTheCardCheckAndTextWithoutEllipsis)
{
    auto& toast = overlay.getToast();
    overlay.showMessage ("Saved as the default Chord Name", 3000);
    const auto image = snapshotOf (overlay, juce::Colour (0xFF303030));
    harmolux::test::savePng (image, "editor-toast");
    const auto local = toast.getBounds();
    // Half of the toast's height of 44, the line the mark is centred on.
    const int c = local.getY() + 22;
    // The check mark's middle point (19.5, c + 4) is green; the card body is the panel colour.
    const auto check = image.getPixelAt (local.getX() + 19, c + 4);
    EXPECT_GT (check.getGreen(), 150);
    // The flat card fill can be compared exactly, whereas the check's antialiased edges allow only
    // a threshold.
    EXPECT_EQ (image.getPixelAt (local.getX() + 8, c).getARGB(), themePalette().panelBackground);

    Toast tight;
    tight.show ("A very long notice text that cannot fit into the small card at all", 3000);
    tight.setBounds (0, 0, 140, 44);
    const auto clipped = snapshotOf (tight);
    harmolux::test::savePng (clipped, "editor-toast-clipped");
    // Text runs right up to the clip edge (34 + 98 = 132) instead of ending in a short "...".
    bool inkNearEdge = false;
    // Scans the last 12 columns of the text area around the middle of the card; one bright pixel
    // is enough.
    for (int y = 14; y < 30; ++y)
        for (int x = 120; x < 132; ++x)
            if (clipped.getPixelAt (x, y).getBrightness() > 0.5f)
                inkNearEdge = true;
    EXPECT_TRUE (inkNearEdge);
}

namespace
{
/** Pixels of the mark's column (left of the text) near a colour. */
int markPixelsNear (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    // Columns 8 to 31 stop short of the text, which starts at 34, so letters are not counted.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 8; x < 32; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The three channel differences are added up: 30, 30 and 29 make 89 and count, 30 each
            // make 90 and do not.
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue())
                < 90)
                ++count;
        }
    return count;
}
} // namespace

TEST_F (ToastTest, AFailureCarriesItsOwnMarkNeverTheCheck)
{
    const juce::Colour check (Toast::checkColour), problem (Toast::problemColour);
    struct Case
    {
        ToastKind kind;
        const char* text;
        bool checkDrawn, problemDrawn;
        const char* picture;
    };
    // A note expects neither colour, so a mark drawn by default would fail there.
    for (auto c : { Case { ToastKind::done, "Saved as the default chord name", true, false, "toast-done" },
                    Case { ToastKind::problem, "Your settings could not be saved (the disk is full).", false, true,
                           "toast-problem" },
                    Case { ToastKind::note, "A new version of Harmolux is available - see Settings", false, false,
                           "toast-note" } })
    {
        Toast toast;
        toast.show (c.text, 3000, c.kind);
        EXPECT_EQ (toast.getKind(), c.kind);
        // At its ideal width the text is not cut off.
        toast.setSize (toast.getIdealWidth(), 40);
        const auto image = snapshotOf (toast);
        harmolux::test::savePng (image, c.picture);
        // Up to six stray pixels of a similar colour do not count as a mark.
        EXPECT_EQ (markPixelsNear (image, check) > 6, c.checkDrawn) << c.picture;
        EXPECT_EQ (markPixelsNear (image, problem) > 6, c.problemDrawn) << c.picture;
        EXPECT_GT (toast.getIdealWidth(), 60) << "room for the mark and the text";
    }
}
