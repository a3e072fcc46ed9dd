/*
 * Follows an editor from construction to destruction: the layout and size it opens with, the
 * callbacks it installs on the processor, and what it logs on the way out. The tests that start
 * without layouts first empty the layout store and then build a rig, because the constructor is
 * what picks the layout. The teardown tests keep one processor alive while two editors come and go
 * in turn, so anything the first leaves behind meets the second.
 */
#include "canvas/LayoutStoreTestSupport.h"
#include "editor/EditorRig.h"
#include "editor/StandaloneHooks.h"
#include "engine/Log.h"

using namespace editortest;

namespace
{
class EditorLifecycleTest : public EditorTest
{
};

// Moves on by one character after each hit, so overlapping occurrences count too; indexOf returns
// -1 when there are no more, which ends the loop.
int countOf (const juce::String& text, const juce::String& line)
{
    int n = 0;
    for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
        ++n;
    return n;
}
} // namespace

TEST_F (EditorLifecycleTest, WithoutAnyLayoutTheBuiltInOneOpensAt1100x740)
{
    harmolux::test::clearLayoutStore();
    // With the marker present the editor does not seed the factory layouts, so the empty store
    // leaves only the built-in one. FirstStartOpensTheWideLayoutAtItsStoredSize clears the store
    // without writing the marker and gets Wide Layout instead.
    factorySeededMarkerFile().replaceWithText ("1"); // seeded before, and the presets are gone since
    EditorRig rig;
    EXPECT_EQ (rig.editor->getWidth(), 1100);
    EXPECT_EQ (rig.editor->getHeight(), 740);
    ASSERT_EQ (rig.canvas().frames.size(), 6);
    EXPECT_EQ (rig.canvas().frames[0]->typeId, "keyBadge");
    EXPECT_EQ (rig.canvas().frames[5]->typeId, "keyboard");
    EXPECT_EQ (rig.editor->layoutButton.getButtonText(), "LAYOUT");
}

TEST_F (EditorLifecycleTest, EachCloseLogsItsTwoTeardownLinesInOrder)
{
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    // The log may already hold lines from earlier editors, so only the text added after this point
    // is counted.
    const auto before = logText();
    for (int round = 0; round < 2; ++round)
    {
        // The editor is destroyed at the end of each round, so both rounds have written their
        // lines before the log is read again.
        auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (*h.processor);
        editor->tick();
    }

    const auto written = logText().substring (before.length());
    EXPECT_EQ (countOf (written, "shutdown: editor teardown begin"), 2);
    EXPECT_EQ (countOf (written, "shutdown: editor teardown done"), 2);
    const int begin = written.indexOf ("shutdown: editor teardown begin");
    // The search for the second line starts at the first one. If it never follows, indexOf gives
    // -1 and the comparison fails.
    EXPECT_GT (written.indexOf (begin, "shutdown: editor teardown done"), begin);
}

TEST_F (EditorLifecycleTest, TwoEditorsInTurnInstallAndClearTheProcessorCallbacks)
{
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    const auto states = AudioPluginAudioProcessorEditor::processorCallbackStates (p);
    // With no callbacks to look at, the loops below would pass without checking anything, so the
    // test reports a skip instead.
    if (states.empty())
        GTEST_SKIP() << "no processor member offers an editor callback yet";

    for (const auto& [name, set] : states)
        EXPECT_FALSE (set) << name << " before any editor";
    // The second round shows that the callbacks can be installed again after an earlier editor has
    // cleared them.
    for (int round = 0; round < 2; ++round)
    {
        auto editor = std::make_unique<AudioPluginAudioProcessorEditor> (p);
        for (const auto& [name, set] : AudioPluginAudioProcessorEditor::processorCallbackStates (p))
            EXPECT_TRUE (set) << name << " after construction " << round;
        editor->tick();
        // The processor lives longer than its editor, so a callback still set after this would
        // reach into a destroyed object.
        editor.reset();
        for (const auto& [name, set] : AudioPluginAudioProcessorEditor::processorCallbackStates (p))
            EXPECT_FALSE (set) << name << " after destruction " << round;
    }
}

TEST_F (EditorLifecycleTest, FirstStartOpensTheWideLayoutAtItsStoredSize)
{
    harmolux::test::clearLayoutStore();
    EditorRig rig;
    auto& editor = *rig.editor;
    // The default preset's document stores 1265 x 821; a layout's size is the editor's size.
    EXPECT_EQ (editor.getWidth(), 1265);
    EXPECT_EQ (editor.getHeight(), 821);
    EXPECT_EQ (editor.desiredWidth, 1265);
    EXPECT_TRUE (presetExists ("Wide Layout")) << "the factory layouts were seeded";
    EXPECT_EQ (readDefaultPresetName(), "Wide Layout");
    EXPECT_EQ (rig.canvas().frames.size(), 4) << "Wide Layout: chord name, circle of fifths, keyboard, staff";
    EXPECT_EQ (rig.canvas().frames[0]->typeId, "chordName");
    EXPECT_FALSE (editor.presetDirty);
    EXPECT_TRUE (editor.sizeTrackingReady);
    EXPECT_TRUE (editor.resizeTrackerArmed) << "a plug-in arms the resize tracker at once";
    EXPECT_TRUE (editor.isPlugin);
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 460);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 300);
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 100000);
    EXPECT_NE (editor.frameClock, nullptr);
    // The canvas gets what the two bars leave: 821 - 46 - 48 = 727 px in height.
    EXPECT_EQ (editor.canvas->getBounds(), juce::Rectangle<int> (0, 46, 1265, 821 - 46 - 48)) << "toolbar above, status bar below";
    EXPECT_FALSE (editor.fullScreenButton.isShowing() || editor.fullScreenButton.getParentComponent() != nullptr)
        << "the plug-in has no full-screen button";
    EXPECT_EQ (editor.floatingControls, nullptr);
}

TEST_F (EditorLifecycleTest, StoredGlobalKeyFallsBackToZero)
{
    harmolux::test::ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    // Must be set before the editor is built, because the constructor replaces the negative index,
    // both in the processor and on the canvas.
    h.processor->globalKeyIndex = -1;
    AudioPluginAudioProcessorEditor editor (*h.processor);
    EXPECT_EQ (h.processor->globalKeyIndex.load(), 0);
    EXPECT_EQ (editor.getCanvas()->globalKey, 0);
}

TEST_F (EditorLifecycleTest, StandaloneEditorHasFloatingControlsAndAFullScreenButton)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_NE (rig.editor->floatingControls, nullptr);
    // The counterpart of the plug-in test, where the same button has no parent at all.
    EXPECT_EQ (rig.editor->fullScreenButton.getParentComponent(), rig.editor.get());
    EXPECT_FALSE (rig.editor->resizeTrackerArmed) << "the standalone arms it once its window is configured";
    // The test program is no standalone application: the shell hooks stay empty.
    EXPECT_EQ (standaloneSaveHook, nullptr);
}
