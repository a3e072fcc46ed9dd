#include "editor/RecordOverlay.h"
#include "editor/Toast.h"
#include "editor/EditorTestSupport.h"

using namespace editortest;
using harmolux::test::pumpMessages;

namespace
{
class ToastTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        window.setBounds (50, 50, 600, 300);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        window.addAndMakeVisible (overlay);
        overlay.setPlacement ({ 0, 0, 600, 300 }, 0);
        overlay.updateBounds();
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        EditorTest::TearDown();
    }

    juce::Component window;
    RecordOverlay overlay { true };
};
} // namespace

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Runs the message loop until the condition holds or the time is up; the time it took. */
template <typename Condition>
double pumpUntil (Condition&& condition, double timeoutMs)
{
    const double start = nowMs();
    while (! condition() && nowMs() - start < timeoutMs)
        pumpMessages (5);
    return nowMs() - start;
}
} // namespace

TEST_F (ToastTest, ShowsForItsTimeThenFadesOutHidden)
{
    auto& toast = overlay.getToast();
    const double shown = nowMs();
    overlay.showMessage ("Saved layout", 400);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getAlpha(), 1.0f);
    pumpUntil ([&] { return ! toast.isVisible(); }, 3000);
    EXPECT_FALSE (toast.isVisible()) << "hidden once its time ran out";
    EXPECT_GE (nowMs() - shown, 400.0) << "not before its time";
    pumpMessages (300); // let the fading proxy finish
}

TEST_F (ToastTest, ASecondNoticeReplacesTheTextAndRestartsTheTime)
{
    auto& toast = overlay.getToast();
    const double first = nowMs();
    overlay.showMessage ("First", 600);
    pumpMessages (300);
    const double second = nowMs();
    overlay.showMessage ("Second", 600);
    EXPECT_EQ (toast.getText(), "Second");
    pumpUntil ([&] { return nowMs() - first >= 700.0; }, 2000);
    if (nowMs() - second < 580.0) // the first notice's time is over, the second's is not
        EXPECT_TRUE (toast.isVisible()) << "the second notice has its own full time";
    pumpUntil ([&] { return ! toast.isVisible(); }, 3000);
    EXPECT_FALSE (toast.isVisible());
    EXPECT_GE (nowMs() - second, 600.0);
}

TEST_F (ToastTest, ANoticeDuringTheFadeIsOpaqueAtOnce)
{
    auto& toast = overlay.getToast();
    overlay.showMessage ("First", 50);
    pumpUntil ([&] { return ! toast.isVisible(); }, 3000); // expired: fading
    EXPECT_FALSE (toast.isVisible());
    overlay.showMessage ("Again", 3000);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.getAlpha(), 1.0f);
    pumpMessages (300); // the old fade must not hide the new notice
    EXPECT_TRUE (toast.isVisible());
}

TEST_F (ToastTest, HangsInTheTopRightCornerAndNeverWiderThanItsIdealWidth)
{
    auto& toast = overlay.getToast();
    overlay.showMessage ("Saved as the default Keyboard", 3000);
    const int ideal = toast.getIdealWidth();
    EXPECT_EQ (ideal, (int) std::ceil (uiFont (13.0f, 500).getStringWidthFloat ("Saved as the default Keyboard")) + 58);
    EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> (600 - ideal - 12, 12, ideal, 44));

    overlay.setPlacement ({ 0, 0, 600, 300 }, 36); // focus mode
    overlay.updateBounds();
    EXPECT_EQ (toast.getY(), 48);

    // A narrow overlay still allows 120 pixels, wider than its inner width.
    overlay.setPlacement ({ 0, 0, 100, 300 }, 0);
    overlay.updateBounds();
    EXPECT_EQ (toast.getWidth(), 120);
    EXPECT_EQ (toast.getX(), 100 - 120 - 12);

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
    const int c = local.getY() + 22;
    // The check mark's middle point (19.5, c + 4) is green; the card body is the panel colour.
    const auto check = image.getPixelAt (local.getX() + 19, c + 4);
    EXPECT_GT (check.getGreen(), 150);
    EXPECT_EQ (image.getPixelAt (local.getX() + 8, c).getARGB(), themePalette().panelBackground);

    Toast tight;
    tight.show ("A very long notice text that cannot fit into the small card at all", 3000);
    tight.setBounds (0, 0, 140, 44);
    const auto clipped = snapshotOf (tight);
    harmolux::test::savePng (clipped, "editor-toast-clipped");
    // Text runs right up to the clip edge (34 + 98 = 132) instead of ending in a short "...".
    bool inkNearEdge = false;
    for (int y = 14; y < 30; ++y)
        for (int x = 120; x < 132; ++x)
            if (clipped.getPixelAt (x, y).getBrightness() > 0.5f)
                inkNearEdge = true;
    EXPECT_TRUE (inkNearEdge);
}
