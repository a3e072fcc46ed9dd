// The window operations inside a real DocumentWindow standing in for the standalone shell's.

#include "editor/EditorRig.h"

using namespace editortest;

namespace
{
// Puts a standalone editor into a real `DocumentWindow` and checks what its window operations do
// to both: size, aspect lock and transparency. Transparency requests travel through the
// processor's `canvasTransparent` setting, which the next `tick()` picks up, and the fake
// compositor from the base fixture decides whether they can succeed. The rig owns the editor and
// the window only borrows it, so the window has to be taken down first. Without a display the
// tests are skipped.
class EditorWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // Runs before the rig is made, so the editor is built with the fake probes and the reset
        // look already in place.
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        rig = std::make_unique<EditorRig> (juce::AudioProcessor::wrapperType_Standalone);
        window = std::make_unique<juce::DocumentWindow> ("Harmolux", juce::Colours::black, juce::DocumentWindow::closeButton);
        window->setUsingNativeTitleBar (false);
        // Non-owned, because the rig deletes the editor; `true` makes the window fit itself to the
        // editor's size.
        window->setContentNonOwned (rig->editor.get(), true);
        window->setTopLeftPosition (60, 60);
        window->setVisible (true);
        harmolux::test::pumpMessages (50); // the posted configure call
    }

    void TearDown() override
    {
        // Still runs after a skipped `SetUp`, when neither window nor rig was made.
        if (window != nullptr)
        {
            // The editor is detached while both objects are alive; then the window goes, and the
            // rig with the editor last.
            window->clearContentComponent();
            window.reset();
        }
        rig.reset();
        EditorTest::TearDown();
    }

    AudioPluginAudioProcessorEditor& editor() { return *rig->editor; }

    std::unique_ptr<EditorRig> rig;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST_F (EditorWindowTest, TheWindowIsSetUpOnceAroundTheDesiredContentSize)
{
    auto& e = editor();
    EXPECT_TRUE (e.windowConfigured);
    EXPECT_TRUE (e.windowConfigureDone);
    EXPECT_TRUE (e.resizeTrackerArmed);
    EXPECT_EQ (e.getWidth(), e.desiredWidth);
    EXPECT_EQ (e.getHeight(), e.desiredHeight);
    EXPECT_EQ (e.windowChromeHeight(), window->getHeight() - e.desiredHeight);
    EXPECT_GT (e.windowChromeHeight(), 0) << "the title bar";
    EXPECT_EQ (&window->getLookAndFeel(), &sharedLookAndFeel());
}

TEST_F (EditorWindowTest, ContentSizeAndAspectLockActOnTheWindow)
{
    auto& e = editor();
    e.setWindowContentSize (900, 600, false);
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 600);

    // The content was just set to 900 x 600, a ratio of 1.5, so the lock has to resize it. The
    // tolerance leaves room for whole pixels: 900 x 506, for example, gives 1.7787 against 1.7778.
    e.setAspectLock (16.0 / 9.0, true);
    EXPECT_TRUE (e.constrainerInstalled);
    EXPECT_EQ (window->getConstrainer(), &e.contentConstrainer);
    EXPECT_NEAR (e.getWidth() / (double) e.getHeight(), 16.0 / 9.0, 0.01);

    // A ratio of 0 releases the lock.
    e.setAspectLock (0.0, false);
    EXPECT_FALSE (e.constrainerInstalled);
    EXPECT_NE (window->getConstrainer(), &e.contentConstrainer) << "the previous constrainer is back";
}

TEST_F (EditorWindowTest, TransparencyIsRefusedWithoutACompositorAndTheSettingGoesBack)
{
    auto& e = editor();
    compositor.compositing = false;
    rig->processor().canvasTransparent = true;
    e.tick();
    EXPECT_FALSE (e.transparentApplied);
    EXPECT_FALSE (rig->processor().canvasTransparent) << "the refused change is written back";
    EXPECT_FALSE (e.optionsPanel->transparentSwitch.isOn()) << "the toggle shows the window's real state";
    EXPECT_EQ (e.backdrop, nullptr);
    EXPECT_TRUE (window->isOpaque());
}

TEST_F (EditorWindowTest, TransparencyWithACompositorMakesTheWindowSeeThroughWithABackdrop)
{
    auto& e = editor();
    compositor.compositing = true;
    // Noted before the change, because the native window is re-created on the way and must not
    // move.
    const auto bounds = window->getBounds();
    rig->processor().canvasTransparent = true;
    e.tick();
    EXPECT_TRUE (e.transparentApplied);
    EXPECT_TRUE (e.optionsPanel->transparentSwitch.isOn());
    EXPECT_FALSE (e.isOpaque());
    EXPECT_FALSE (window->isOpaque());
    EXPECT_NE (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsSemiTransparent, 0)
        << "the native window was re-created see-through";
    ASSERT_NE (e.backdrop, nullptr);
    EXPECT_EQ (e.backdrop->getTarget(), window.get());
    EXPECT_EQ (e.backdrop->getScreenBounds(), window->getScreenBounds());
    EXPECT_EQ (window->getBounds(), bounds) << "the peer re-creation keeps the window where it was";
    EXPECT_TRUE (e.setTransparentBackground (true)) << "asking for the state it has is accepted at once";

    rig->processor().canvasTransparent = false;
    e.tick();
    EXPECT_FALSE (e.transparentApplied);
    EXPECT_EQ (e.backdrop, nullptr);
    EXPECT_TRUE (e.isOpaque());
    EXPECT_TRUE (window->isOpaque());
    // The peer is fetched afresh here; a pointer kept from before the switch could belong to a
    // native window that is gone.
    EXPECT_EQ (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsSemiTransparent, 0);
}

TEST_F (EditorWindowTest, APluginNeverHasATransparentBackground)
{
    // A rig of its own, created with the default VST3 wrapper type, beside the fixture's
    // standalone one.
    EditorRig plugin;
    // With a compositor reported as present, the refusal below cannot come from the lack of one.
    compositor.compositing = true;
    EXPECT_FALSE (plugin.editor->setTransparentBackground (true));
    EXPECT_TRUE (plugin.editor->setTransparentBackground (false)) << "already opaque";
}
