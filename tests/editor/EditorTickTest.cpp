// Steps of the editor's tick that depend on frames counted and on where the tick runs from.

#include "capture/VideoRecorder.h"
#include "editor/EditorRig.h"
#include "look/FramePacing.h"

using namespace editortest;

namespace
{
// Drives the editor by calling `tick()` by hand on an `EditorRig` that is never put in a window,
// then reads the editor's own flags and counters. Where a step belongs to a window, a vertical
// blank or a video take, the tests set the matching flag or install a fake and let the next tick
// react. The fixed frame rate outlives a test, so the fixture puts it back after each one; tests
// that count frames set it only once the rig exists, because building the editor applies the
// stored preference.
class EditorTickTest : public EditorTest
{
protected:
    void TearDown() override
    {
        setFixedFrameRate (0);
        EditorTest::TearDown();
    }
};

// Stands in for a take in progress without recording anything. The test ends the take by clearing
// `recording` through a pointer it keeps after the processor has taken ownership.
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
    // `i` runs from 1 to 29, so the loop makes 29 ticks and the single tick after it is the 30th.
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
    // Window setup and tracker arming are marked as done beforehand, so the test need not tick
    // through the thirty frames first.
    e.windowConfigured = e.resizeTrackerArmed = true;
    rig.processor().canvasTransparent = true; // no window: the change will be refused
    e.pacer.inVBlankTick = true;
    e.tick();
    // The second tick comes while the first one's call is still waiting in the message queue;
    // nothing has been pumped yet.
    e.tick();
    EXPECT_TRUE (e.transparencyApplyPosted);
    EXPECT_TRUE (rig.processor().canvasTransparent) << "nothing applied inside the vertical blank";
    // Cleared before pumping, so the posted call runs as an ordinary message outside the vertical
    // blank and may act on the change.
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
    // Taken before the move below, which empties `take`; it stays valid until the recorder is
    // reset at the end of the test.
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
    // Both presses must return true: the ignored repeat is still consumed by the editor.
    EXPECT_TRUE (e.keyPressed (ctrlR));
    EXPECT_TRUE (e.keyPressed (ctrlR));
    // The log may already hold lines from before, so only the text added after `before` is
    // searched.
    const auto written = logText().substring (before.length());
    // Only the key lines count: a slow start of the take logs its own line naming toggleRecording.
    const juce::String acted ("key: Ctrl/Cmd-R -> toggleRecording");
    // Needed beside the next check: with no match both searches give -1 and would compare equal.
    EXPECT_GE (written.indexOf (acted), 0);
    EXPECT_EQ (written.indexOf (acted), written.lastIndexOf (acted));
    EXPECT_TRUE (written.contains ("key: Ctrl/Cmd-R ignored (key repeat within 300 ms)"));
}

TEST_F (EditorTickTest, TheCanvasGetsTheProcessorsPitchBendAndModWheel)
{
    EditorRig rig;
    // A MIDI pitch wheel rests at 8192, so the raw value 9192 must reach the canvas as the signed
    // offset 1000.
    rig.harness.run ({ juce::MidiMessage::pitchWheel (1, 8192 + 1000), harmolux::test::ProcessorHarness::cc (1, 64) });
    rig.editor->tick();
    EXPECT_EQ (rig.canvas().pitchBend, 1000);
    EXPECT_EQ (rig.canvas().modWheel, 64);
}

TEST_F (EditorTickTest, TheTransportAndMetronomeBarsFollowTheirEnginesFromTheTickAlone)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    setFixedFrameRate (1); // count whole frames: the bars are read every other frame
    auto* metronome = e.statusBar.getMetronomeBar();
    auto* transport = e.statusBar.getTransportBar();
    ASSERT_NE (metronome, nullptr);
    ASSERT_NE (transport, nullptr);
    auto& engine = rig.processor().metronome;
    auto& player = rig.processor().midiFilePlayer;

    // The checks compare against these starting counts, so whatever the bars polled while the
    // editor was built does not matter.
    const int metronomeBefore = metronome->getPolledChanges();
    const int transportBefore = transport->getPolledRepaints();
    engine.beatCounter = engine.beatCounter.load() + 1;
    player.loop = ! player.loop.load();
    e.tick();
    e.tick();
    EXPECT_EQ (metronome->getPolledChanges(), metronomeBefore + 1) << "seen within two frames";
    EXPECT_EQ (transport->getPolledRepaints(), transportBefore + 1);

    // Still: nothing to show, however many frames pass.
    for (int i = 0; i < 10; ++i)
        e.tick();
    EXPECT_EQ (metronome->getPolledChanges(), metronomeBefore + 1);
    EXPECT_EQ (transport->getPolledRepaints(), transportBefore + 1);

    // Each kind of change is seen again (a table of what the bars show).
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "tempo", [&] { engine.currentBpm = engine.currentBpm.load() + 7.0; } },
        { "running", [&] { engine.enabled = ! engine.enabled.load(); } },
        { "beat", [&] { engine.beatIndex = engine.beatIndex.load() + 1; } },
    };
    // One metronome change has been counted by now; each of the three table entries must add
    // exactly one more, ending at `metronomeBefore` + 4.
    int expected = metronomeBefore + 1;
    for (const auto& [name, change] : changes)
    {
        change();
        e.tick();
        e.tick();
        EXPECT_EQ (metronome->getPolledChanges(), ++expected) << name;
    }
    player.playing = ! player.playing.load();
    e.tick();
    e.tick();
    EXPECT_EQ (transport->getPolledRepaints(), transportBefore + 2) << "play state";
    player.playing = false;
}
