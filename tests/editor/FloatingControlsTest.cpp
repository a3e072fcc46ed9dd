/*
 * Checks a small button window that floats over an editor in focus mode, with a bare desktop
 * component as the editor. show() ties the controls to a target and an area of it. After that
 * poll(), called by hand here, looks again at the target's position and visibility and at which
 * process is in front, and moves, hides or stops the controls. isFollowing() tells a passing hide,
 * where polling goes on, from a final one that needs a new show().
 */
#include "editor/FloatingControls.h"
#include "editor/EditorTestSupport.h"

using namespace editortest;

namespace
{
class FloatingControlsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        // GTEST_SKIP returns from SetUp, so without a display the editor stays null and TearDown
        // merely resets an empty pointer.
        editor = std::make_unique<juce::Component>();
        editor->setBounds (100, 50, 1000, 700);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    void TearDown() override
    {
        controls.reset();
        editor.reset();
        EditorTest::TearDown();
    }

    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<FloatingControls> controls = std::make_unique<FloatingControls>();
};
} // namespace

TEST_F (FloatingControlsTest, FloatsOverTheTopRightCornerOfTheEditor)
{
    EXPECT_FALSE (controls->isOnDesktop()) << "no window (and no frame timer) before focus mode shows it";
    controls->show (*editor, editor->getLocalBounds());
    EXPECT_TRUE (controls->isVisible());
    EXPECT_TRUE (controls->isOnDesktop());
    EXPECT_TRUE (controls->isAlwaysOnTop());
    // The editor's right edge is at 100 + 1000 = 1100, so the 28 pixel button sits 12 in from it
    // (1100 - 12 - 28 = 1060) and 8 below the top at 50.
    EXPECT_EQ (controls->getScreenBounds(), juce::Rectangle<int> (1060, 58, 28, 28));
    EXPECT_EQ (controls->getButton().getIcon(), 11);
    EXPECT_EQ (controls->getButton().getTooltip(), "Leave focus mode");
    EXPECT_TRUE (controls->isFollowing());

    // The window moves: the next poll follows it.
    editor->setTopLeftPosition (300, 200);
    controls->poll();
    EXPECT_EQ (controls->getScreenBounds(), juce::Rectangle<int> (1260, 208, 28, 28));

    int leaves = 0;
    controls->onLeave = [&] { ++leaves; };
    controls->getButton().onClick();
    EXPECT_EQ (leaves, 1);

    controls->hide();
    EXPECT_FALSE (controls->isOnDesktop()) << "leaving focus mode closes the window";
    controls->show (*editor, editor->getLocalBounds());
    EXPECT_TRUE (controls->isOnDesktop());
}

TEST_F (FloatingControlsTest, HidesWhileAnotherProgramIsInFrontAndComesBack)
{
    controls->show (*editor, editor->getLocalBounds());
    foreground.owner = ForegroundOwner::otherProcess;
    controls->poll();
    EXPECT_FALSE (controls->isVisible());
    EXPECT_TRUE (controls->isFollowing()) << "keeps polling for our return";

    // The move happens while the controls are hidden, so the poll that shows them must also place
    // them afresh: 120 + 1000 - 40 = 1080.
    editor->setTopLeftPosition (120, 60);
    foreground.owner = ForegroundOwner::thisProcess;
    controls->poll();
    EXPECT_TRUE (controls->isVisible());
    EXPECT_EQ (controls->getScreenBounds(), juce::Rectangle<int> (1080, 68, 28, 28));

    // Entering focus mode while another program is in front does not pop the window up.
    controls->hide();
    foreground.owner = ForegroundOwner::otherProcess;
    controls->show (*editor, editor->getLocalBounds());
    EXPECT_FALSE (controls->isVisible());
}

TEST_F (FloatingControlsTest, StopsWhenTheTargetIsHiddenOrGone)
{
    controls->show (*editor, editor->getLocalBounds());
    editor->setVisible (false);
    controls->poll();
    EXPECT_FALSE (controls->isVisible());
    EXPECT_FALSE (controls->isFollowing());

    editor->setVisible (true);
    controls->show (*editor, editor->getLocalBounds());
    EXPECT_TRUE (controls->isFollowing());
    // The controls are not told that their target is destroyed; the next poll has to notice it.
    editor.reset();
    controls->poll();
    EXPECT_FALSE (controls->isVisible());
    EXPECT_FALSE (controls->isFollowing());
    EXPECT_TRUE (controls->buttonScreenBounds().isEmpty());
}

TEST_F (FloatingControlsTest, HideStopsTheTimer)
{
    controls->show (*editor, editor->getLocalBounds());
    controls->hide();
    EXPECT_FALSE (controls->isVisible());
    EXPECT_FALSE (controls->isFollowing());
}
