// Steps of the editor's tick that depend on frames counted and on where the tick runs from.

#include "capture/VideoRecorder.h"
#include "editor/EditorRig.h"
#include "look/FramePacing.h"

using namespace editortest;

namespace
{
class EditorTickTest : public EditorTest
{
protected:
    void TearDown() override
    {
        setFixedFrameRate (0);
        EditorTest::TearDown();
    }
};

struct FakeVideoTake : VideoRecorder
{
    bool isRecording() const override { return recording; }
    void stop() override { recording = false; }
    bool recording = true;
};
} // namespace

TEST_F (EditorTickTest, TheResizeTrackerIsArmedThirtyFramesAfterTheWindowHeldTheEditor)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    setFixedFrameRate (1); // the editor applied the stored frame rate; count whole frames
    e.windowConfigured = true; // as if the standalone window had just taken the editor
    for (int i = 1; i < 30; ++i)
        e.tick();
    EXPECT_FALSE (e.resizeTrackerArmed);
    e.tick();
    EXPECT_TRUE (e.resizeTrackerArmed) << "the 30th frame configures and arms";
    EXPECT_EQ (e.armedWidth, e.getWidth());
}

TEST_F (EditorTickTest, ATransparencyChangeInsideAVerticalBlankTickIsPostedOnce)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    e.windowConfigured = e.resizeTrackerArmed = true;
    rig.processor().canvasTransparent = true; // no window: the change will be refused
    e.pacer.inVBlankTick = true;
    e.tick();
    e.tick();
    EXPECT_TRUE (e.transparencyApplyPosted);
    EXPECT_TRUE (rig.processor().canvasTransparent) << "nothing applied inside the vertical blank";
    e.pacer.inVBlankTick = false;
    harmolux::test::pumpMessages (20);
    EXPECT_FALSE (e.transparencyApplyPosted);
    EXPECT_FALSE (rig.processor().canvasTransparent) << "applied on the next turn of the loop, and refused";
    EXPECT_FALSE (e.optionsPanel->transparentSwitch.isOn());
}

TEST_F (EditorTickTest, ATransparencyChangeWaitsForARunningVideoTake)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    e.windowConfigured = e.resizeTrackerArmed = true;
    auto take = std::make_unique<FakeVideoTake>();
    auto* takePtr = take.get();
    rig.processor().videoRecorder = std::move (take);
    rig.processor().canvasTransparent = true;
    e.tick();
    EXPECT_TRUE (rig.processor().canvasTransparent) << "left alone while the take runs";
    EXPECT_TRUE (e.videoTakeSeen);
    takePtr->recording = false;
    e.tick();
    EXPECT_FALSE (rig.processor().canvasTransparent) << "handled once the take has ended";
    rig.processor().videoRecorder.reset();
}

TEST_F (EditorTickTest, CtrlRTwiceWithinThreeHundredMillisecondsActsOnce)
{
    EditorRig rig;
    auto& e = *rig.editor;
    const auto before = logText();
    const juce::KeyPress ctrlR ('r', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE (e.keyPressed (ctrlR));
    EXPECT_TRUE (e.keyPressed (ctrlR));
    const auto written = logText().substring (before.length());
    EXPECT_EQ (written.indexOf ("key: Ctrl/Cmd-R -> toggleRecording") >= 0, true);
    EXPECT_TRUE (written.contains ("key: Ctrl/Cmd-R ignored (key repeat within 300 ms)"));
    EXPECT_EQ (written.indexOf ("toggleRecording"), written.lastIndexOf ("toggleRecording"));
}

TEST_F (EditorTickTest, TheCanvasGetsTheProcessorsPitchBendAndModWheel)
{
    EditorRig rig;
    rig.harness.run ({ juce::MidiMessage::pitchWheel (1, 8192 + 1000), harmolux::test::ProcessorHarness::cc (1, 64) });
    rig.editor->tick();
    EXPECT_EQ (rig.canvas().pitchBend, 1000);
    EXPECT_EQ (rig.canvas().modWheel, 64);
}
