#include "editor/EditorRig.h"
#include "editor/StandaloneHooks.h"
#include "engine/Log.h"

using namespace editortest;

namespace
{
class EditorLifecycleTest : public EditorTest
{
};

int countOf (const juce::String& text, const juce::String& line)
{
    int n = 0;
    for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
        ++n;
    return n;
}
} // namespace

TEST_F (EditorLifecycleTest, TwoEditorsInTurnInstallAndClearTheProcessorCallbacks)
{
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    for (const auto& [name, set] : AudioPluginAudioProcessorEditor::processorCallbackStates (p))
        EXPECT_FALSE (set) << name << " before any editor";

    const auto before = logText();
    for (int round = 0; round < 2; ++round)
    {
        auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (p);
        for (const auto& [name, set] : AudioPluginAudioProcessorEditor::processorCallbackStates (p))
            EXPECT_TRUE (set) << name << " after construction " << round;
        editor->tick();
        editor.reset();
        for (const auto& [name, set] : AudioPluginAudioProcessorEditor::processorCallbackStates (p))
            EXPECT_FALSE (set) << name << " after destruction " << round;
    }

    // Each close logs its two lines, in order.
    const auto written = logText().substring (before.length());
    EXPECT_EQ (countOf (written, "shutdown: editor teardown begin"), 2);
    EXPECT_EQ (countOf (written, "shutdown: editor teardown done"), 2);
    const int begin = written.indexOf ("shutdown: editor teardown begin");
    EXPECT_GT (written.indexOf (begin, "shutdown: editor teardown done"), begin);
}

TEST_F (EditorLifecycleTest, OpensOnTheBuiltInLayoutAtItsDefaultSize)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    EXPECT_EQ (editor.getWidth(), 1100);
    EXPECT_EQ (editor.getHeight(), 740);
    EXPECT_EQ (rig.canvas().frames.size(), 6);
    EXPECT_EQ (rig.canvas().frames[0]->typeId, "keyBadge");
    EXPECT_EQ (rig.canvas().frames[5]->typeId, "keyboard");
    EXPECT_TRUE (editor.sizeTrackingReady);
    EXPECT_TRUE (editor.resizeTrackerArmed) << "a plug-in arms the resize tracker at once";
    EXPECT_TRUE (editor.isPlugin);
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 460);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 300);
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 100000);
    EXPECT_NE (editor.vblank, nullptr);
    EXPECT_EQ (editor.canvas->getBounds(), juce::Rectangle<int> (0, 46, 1100, 740 - 46));
    EXPECT_FALSE (editor.fullScreenButton.isShowing() || editor.fullScreenButton.getParentComponent() != nullptr)
        << "the plug-in has no full-screen button";
    EXPECT_EQ (editor.floatingControls, nullptr);
}

TEST_F (EditorLifecycleTest, StoredGlobalKeyFallsBackToZero)
{
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    h.processor->globalKeyIndex = -1;
    AudioPluginAudioProcessorEditor editor (*h.processor);
    EXPECT_EQ (h.processor->globalKeyIndex.load(), 0);
    EXPECT_EQ (editor.getCanvas()->globalKey, 0);
}

TEST_F (EditorLifecycleTest, StandaloneEditorHasFloatingControlsAndAFullScreenButton)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_NE (rig.editor->floatingControls, nullptr);
    EXPECT_EQ (rig.editor->fullScreenButton.getParentComponent(), rig.editor.get());
    EXPECT_FALSE (rig.editor->resizeTrackerArmed) << "the standalone arms it once its window is configured";
    // The test program is no standalone application: the shell hooks stay empty.
    EXPECT_EQ (standaloneSaveHook, nullptr);
}
