// The options window's page still scrolls with the mouse wheel after the clip control was used:
// the standalone editor in a window with its options window over it, the Audio recording page
// shown, and the X server's own pointer pressing, dragging and turning the wheel through XTest, so
// every event takes the path a person's does (the server's stacking and grabs, JUCE's X event
// handling, the toast window the press brings up).
//
// The pointer and the input focus are the display's, which other test processes' windows on the
// shared display could take: the cases run in a child process on an X server of their own.

#include "editor/EditorRig.h"
#include "editor/RecordOverlay.h"
#include "options/ClipDragButton.h"
#include "options/OptionsPanel.h"
#include "options/OptionsWindow.h"
#include "support/DesktopStandIns.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/XTestPointer.h"

#include <cmath>

using namespace editortest;

namespace
{
class OptionsWheelAfterClipTest : public EditorTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of OptionsWheelAfterClip.OnADisplayOfItsOwn";
        EditorTest::SetUp();
        foreground.owner = ForegroundOwner::thisProcess;
        ASSERT_TRUE (pointer.available());

        rig = std::make_unique<EditorRig> (juce::AudioProcessor::wrapperType_Standalone);
        auto& editor = *rig->editor;
        // Takes are caught here rather than put on the desktop's clipboard.
        editor.copyTakeToClipboard = [] (const juce::StringArray&) { return true; };
        shell = std::make_unique<juce::DocumentWindow> ("Harmolux", juce::Colours::black, juce::DocumentWindow::closeButton);
        shell->setUsingNativeTitleBar (false);
        shell->setContentNonOwned (&editor, true);
        shell->setTopLeftPosition (40, 40);
        shell->setVisible (true);
        editor.openOptions();
        ASSERT_NE (editor.optionsWindow, nullptr);
        panel().showPage (2);
        harmolux::test::pumpMessages (100);
        ASSERT_TRUE (harmolux::test::holdInputFocus (*editor.optionsWindow));
        ASSERT_TRUE (shell->getScreenBounds().intersects (editor.optionsWindow->getScreenBounds()));
        ASSERT_GT (panel().viewport.getViewedComponent()->getHeight(), panel().viewport.getHeight()) << "a page that scrolls";
    }

    void TearDown() override
    {
        if (rig != nullptr)
        {
            rig->editor->closeOptions();
            harmolux::test::pumpMessages (20);
            shell->clearContentComponent();
            shell.reset();
            rig.reset();
        }
        EditorTest::TearDown();
    }

    OptionsPanel& panel() { return *rig->editor->optionsPanel; }
    ClipDragButton& clip() { return *panel().clipButton; }

    /** A second of a tone through the processor, so the record ring has a clip to write. */
    void playATone()
    {
        auto& p = rig->processor();
        juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 94; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    buffer.setSample (ch, s, 0.25f * std::sin ((float) (block * 512 + s) * 0.05f));
            midi.clear();
            p.processBlock (buffer, midi);
        }
    }

    /** Waits until JUCE has handled as many more wheel notches as were turned. */
    bool wheelArrives (int countBefore, int notches)
    {
        return harmolux::test::pumpUntil ([&]
        { return juce::Desktop::getInstance().getMouseWheelMoveCounter() - countBefore >= notches; }, harmolux::test::hangGuardMs);
    }

    /** Scrolls to the top, rests the pointer on the page's label column (no control there takes
        the wheel for itself) and turns the wheel three notches down: true when the page scrolled. */
    bool wheelScrollsThePage()
    {
        auto& viewport = panel().viewport;
        viewport.setViewPosition (0, 0);
        harmolux::test::pumpMessages (20);
        const auto over = viewport.localPointToGlobal (juce::Point<int> (24, viewport.getHeight() / 2));
        EXPECT_TRUE (shell->getScreenBounds().contains (over)) << "the page lies over the editor's window there";
        pointer.moveTo (over.x, over.y);
        harmolux::test::pumpMessages (30);
        const int before = juce::Desktop::getInstance().getMouseWheelMoveCounter();
        pointer.turnWheel (3);
        EXPECT_TRUE (wheelArrives (before, 3)) << "the window never heard the wheel";
        harmolux::test::pumpMessages (30);
        return viewport.getViewPositionY() > 0;
    }

    /** Presses on the clip control, wanders `wander` px while `heldMs` pass, and releases. */
    void pressClip (int wander, int heldMs)
    {
        panel().viewport.setViewPosition (0, 0);
        harmolux::test::pumpMessages (20);
        ASSERT_TRUE (clip().isShowing());
        const auto at = clip().getScreenBounds().getCentre();
        pointer.moveTo (at.x, at.y);
        harmolux::test::pumpMessages (30);
        pointer.setButtonDown (true);
        harmolux::test::pumpMessages (heldMs / 2);
        pointer.moveTo (at.x + wander, at.y);
        harmolux::test::pumpMessages (heldMs / 2);
        pointer.setButtonDown (false);
    }

    bool toastUp (const juce::String& start)
    {
        const auto& toast = rig->editor->recordOverlay.getToast();
        return harmolux::test::pumpUntil ([&] { return toast.isVisible() && toast.getText().startsWith (start); },
                                          harmolux::test::hangGuardMs);
    }

    harmolux::test::XTestPointer pointer;
    std::unique_ptr<EditorRig> rig;
    std::unique_ptr<juce::DocumentWindow> shell;
};
} // namespace

TEST (OptionsWheelAfterClip, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsWheelAfterClipTest.*");
}

TEST_F (OptionsWheelAfterClipTest, ClicksAndPressesOnTheClipControlLeaveTheWheelScrollingThePage)
{
    harmolux::test::DesktopStandIns standIns (harmolux::test::DesktopStandIns::OpenedLog::appendsEveryCall);
    EXPECT_TRUE (wheelScrollsThePage()) << "before any press";

    struct Case
    {
        const char* what;
        bool withAudio;
        int wander, heldMs;
        const char* toast;
    };
    const Case cases[] = {
        { "a click with nothing recorded", false, 0, 40, "No clip saved" },
        { "a press held half a second, wandering 3 px", false, 3, 500, "No clip saved" },
        { "a click that saves a clip", true, 0, 40, "Audio copied to clipboard" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.withAudio)
        {
            rig->processor().copyRecordingToClipboard = true; // its toast says so
            playATone();
        }
        pressClip (c.wander, c.heldMs);
        ASSERT_TRUE (toastUp (c.toast)) << rig->editor->recordOverlay.getToast().getText();
        EXPECT_TRUE (wheelScrollsThePage()) << "under the toast";
    }
}

TEST_F (OptionsWheelAfterClipTest, ADragOfTheClipDroppedOnThePageLeavesTheWheelScrollingIt)
{
    playATone();
    panel().viewport.setViewPosition (0, 0);
    harmolux::test::pumpMessages (20);
    ASSERT_EQ (pointer.selectionOwner ("XdndSelection"), 0ul);
    const auto from = clip().getScreenBounds().getCentre();
    pointer.moveTo (from.x, from.y);
    harmolux::test::pumpMessages (30);
    pointer.setButtonDown (true);
    harmolux::test::pumpMessages (30);
    for (int step = 1; step <= 12; ++step)
    {
        pointer.moveTo (from.x + 4 * step, from.y + 3 * step);
        harmolux::test::pumpMessages (15);
    }
    pointer.setButtonDown (false);
    harmolux::test::pumpMessages (300);
    // The window that started an X drag owns the drag's selection (JUCE never gives it up).
    EXPECT_EQ (pointer.selectionOwner ("XdndSelection"), (unsigned long) (juce::pointer_sized_int) rig->editor->optionsWindow->getWindowHandle())
        << "the drag never started";
    EXPECT_TRUE (wheelScrollsThePage()) << "after the drag";
}

TEST_F (OptionsWheelAfterClipTest, AWheelInTheTurnTheToastsWindowComesToTheFrontStillScrollsThePage)
{
    // When the server maps the toast's window or reports it raised over the others, JUCE counts it
    // in front of every window of the program, and a window of ours counted in front covers the
    // ones behind it for the pointer. A wheel handled in that same turn, before the overlay's next
    // step, must still reach the page.
    pressClip (0, 40);
    ASSERT_TRUE (toastUp ("No clip saved"));
    auto& overlay = rig->editor->recordOverlay;
    auto* overlayPeer = overlay.getPeer();
    ASSERT_NE (overlayPeer, nullptr);
    auto& viewport = panel().viewport;
    viewport.setViewPosition (0, 0);
    auto* peer = rig->editor->optionsWindow->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto over = viewport.localPointToGlobal (juce::Point<int> (24, viewport.getHeight() / 2));
    ASSERT_TRUE (overlay.getScreenBounds().contains (over)) << "the toast's window spans the page there";

    overlayPeer->handleBroughtToFront(); // what JUCE does on the window's MapNotify
    const juce::MouseWheelDetails wheel { 0.0f, -50.0f / 256.0f, false, false, false };
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (over.toFloat()),
                            juce::Time::currentTimeMillis(), wheel);
    EXPECT_GT (viewport.getViewPositionY(), 0);
}
