// The real editor's frames do work only when something changed: with nothing playing, neither the
// music step nor the keyboard's lit-key map is rebuilt frame after frame, and a chord change is
// read once and settles within a couple of frames.

#include "editor/EditorRig.h"
#include "editor/StandaloneHooks.h"
#include "look/FramePacing.h"
#include "widgets/music/KeyboardWidget.h"

using namespace editortest;
using harmolux::test::ProcessorHarness;

namespace
{
class EditorIdleWorkTest : public EditorTest
{
};

KeyboardWidget* keyboardOf (WidgetCanvas& canvas)
{
    for (auto& frame : canvas.frames)
        if (auto* keyboard = dynamic_cast<KeyboardWidget*> (frame->widget.get()))
            return keyboard;
    return nullptr;
}
} // namespace

TEST_F (EditorIdleWorkTest, StillFramesSkipTheMusicStepAndTheLitKeyRebuild)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setSize (1265, 821);
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    harmolux::test::pumpMessages (50);
    auto* widget = keyboardOf (rig.canvas());
    ASSERT_NE (widget, nullptr) << "the default layout has a keyboard";
    auto& keys = widget->keyboard;

    auto frames = [&rig] (int n)
    {
        for (int i = 0; i < n; ++i)
            rig.editor->tick();
    };
    frames (5); // settle after start-up
    ASSERT_TRUE (rig.canvas().isShowing()) << "the widgets tick only on a showing canvas";

    struct Counts
    {
        int music, lit;
    };
    auto counts = [&] { return Counts { rig.editor->music.fullRuns, keys.litKeyRebuilds }; };

    const auto idle = counts();
    frames (120);
    EXPECT_EQ (rig.editor->music.fullRuns, idle.music) << "two seconds of still frames read no notes";
    EXPECT_EQ (keys.litKeyRebuilds, idle.lit) << "and rebuild no lit keys";

    for (const bool down : { true, false, true })
    {
        SCOPED_TRACE (down ? "chord down" : "chord up");
        const auto before = counts();
        if (down)
            rig.harness.run ({ ProcessorHarness::on (60), ProcessorHarness::on (64), ProcessorHarness::on (67) });
        else
            rig.harness.run ({ ProcessorHarness::off (60), ProcessorHarness::off (64), ProcessorHarness::off (67) });
        frames (60);
        EXPECT_EQ (keys.isKeyLit (64), down);
        const auto after = counts();
        EXPECT_GE (after.music - before.music, 1) << "the change is read";
        EXPECT_LE (after.music - before.music, 3) << "and settles within a few frames, not every frame";
        EXPECT_GE (after.lit - before.lit, 1);
        EXPECT_LE (after.lit - before.lit, 2) << "the lit keys are rebuilt once per change (and the snapshot's held notes)";
    }
    rig.editor->removeFromDesktop();
}

namespace
{
int savesWritten = 0;
void countSave()
{
    ++savesWritten;
}
} // namespace

TEST_F (EditorIdleWorkTest, StillFramesDoNotSerialiseTheStateAndAPressBringsTheChecksBack)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    const auto savedHook = standaloneSaveHook;
    standaloneSaveHook = &countSave;
    {
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        setFixedFrameRate (1); // every tick is exactly one 60 Hz frame (after the editor read its preference)
        rig.editor->setSize (1265, 821);
        rig.editor->addToDesktop (0);
        rig.editor->setVisible (true);
        harmolux::test::pumpMessages (50);
        rig.editor->armResizeTracker(); // the periodic save runs once the window is configured
        auto frames = [&rig] (int n)
        {
            for (int i = 0; i < n; ++i)
                rig.editor->tick();
        };

        frames (120);
        EXPECT_EQ (rig.editor->stateSerialisations, 1) << "the first save point checks the state";
        const auto written = savesWritten;
        frames (1200); // 20 s of still frames: ten save points
        EXPECT_EQ (rig.editor->stateSerialisations, 1) << "nothing is serialised while nothing happens";

        // A press in the window (on the wordmark, which does nothing) wakes the checks; a
        // changed setting is then saved at the next save point.
        auto* peer = rig.editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto t = juce::Time::getCurrentTime().toMilliseconds();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 4.0f, 4.0f },
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 4.0f, 4.0f }, juce::ModifierKeys(), 0.0f,
                                0.0f, t + 10);
        rig.processor().setSynthVolume (rig.processor().getSynthVolume() > 0.5f ? 0.25f : 0.75f);
        frames (120);
        EXPECT_EQ (rig.editor->stateSerialisations, 2);
        EXPECT_EQ (savesWritten, written + 1) << "the changed state is written";

        // The safety net: without presses the state is still looked at every 30 s.
        frames (1800 + 240);
        EXPECT_GE (rig.editor->stateSerialisations, 3);
        EXPECT_LE (rig.editor->stateSerialisations, 8) << "a few checks after the press, then the 30 s net";
        rig.editor->removeFromDesktop();
    }
    setFixedFrameRate (0);
    standaloneSaveHook = savedHook;
}
