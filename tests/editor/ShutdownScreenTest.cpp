/*
 * Shows the shutdown panel over a given rectangle and checks its bounds, window flags and pixels,
 * then the cases where no panel may appear, and finally its removal from the desktop. The panel is
 * reached through static calls, so the tests share it and the fixture dismisses it after each one.
 * It is a real desktop window, which is why the tests are skipped without a display.
 */
#include "editor/ShutdownScreen.h"
#include "editor/EditorTestSupport.h"

using namespace editortest;

namespace
{
class ShutdownScreenTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // Runs before the skip because TearDown is called for a skipped test too.
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
    }
    void TearDown() override
    {
        // A panel left over would make the next test's show keep the old one.
        ShutdownScreen::dismiss();
        EditorTest::TearDown();
    }
};
} // namespace

TEST_F (ShutdownScreenTest, CoversTheWindowAreaAsAClickThroughTopWindow)
{
    ShutdownScreen::show ({ 100, 80, 400, 300 });
    auto* panel = ShutdownScreen::current();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getScreenBounds(), juce::Rectangle<int> (100, 80, 400, 300));
    EXPECT_TRUE (panel->isOnDesktop());
    EXPECT_TRUE (panel->isAlwaysOnTop());
    const int flags = panel->getPeer()->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresMouseClicks, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIsTemporary, 0);

    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    harmolux::test::savePng (image, "editor-shutdown-panel");
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), ShutdownScreen::Panel::backgroundColour);
    bool text = false;
    // Row 150 is half of the 300 pixel height; the scan stops at the first pixel that differs from
    // the background.
    for (int x = 150; x < 250 && ! text; ++x)
        text = image.getPixelAt (x, 150).getARGB() != ShutdownScreen::Panel::backgroundColour;
    EXPECT_TRUE (text) << "\"Shutting down...\" is drawn in the middle";

    // A second call keeps the first panel.
    ShutdownScreen::show ({ 0, 0, 50, 50 });
    EXPECT_EQ (ShutdownScreen::current(), panel);
}

TEST_F (ShutdownScreenTest, NoPanelForAnEmptyAreaOrWhenAnotherProgramIsInFront)
{
    ShutdownScreen::show ({ 10, 10, 0, 300 });
    EXPECT_EQ (ShutdownScreen::current(), nullptr) << "a minimised window has no area";

    // The area is valid from here on, so just the foreground owner decides.
    foreground.owner = ForegroundOwner::otherProcess;
    ShutdownScreen::show ({ 10, 10, 300, 300 });
    EXPECT_EQ (ShutdownScreen::current(), nullptr);

    foreground.owner = ForegroundOwner::thisProcess;
    ShutdownScreen::show ({ 10, 10, 300, 300 });
    EXPECT_NE (ShutdownScreen::current(), nullptr);
}

TEST_F (ShutdownScreenTest, JucesShutdownDeletesThePanelBeforeTheDesktopGoes)
{
    ShutdownScreen::show ({ 10, 10, 200, 100 });
    ASSERT_NE (ShutdownScreen::current(), nullptr);
    // Counted with the panel still up, so the count must fall by exactly one.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    // What JUCE's shutdown runs: every DeletedAtShutdown object created after the desktop goes
    // first. Deleting only our owner here shows the panel leaves the desktop with it.
    ShutdownScreen::dismiss();
    EXPECT_EQ (ShutdownScreen::current(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore - 1);
}
