// The built Harmolux.vst3 in a small host: its editor open on the "Everything" layout while a
// separate thread feeds MIDI and audio through processBlock for 30 s, then the editor closed,
// the state saved and restored into a new instance, and the editor reopened on the same layout.

#include "canvas/LayoutStore.h"
#include "editor/EverythingLayoutSupport.h"
#include "engine/AppPaths.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

/** The widgets of a layout document as "type@gx,gy,gw,gh" lines, in document order. */
juce::StringArray everythingWidgetLines (const juce::File& file)
{
    juce::StringArray lines;
    if (auto xml = juce::parseXML (file))
        for (auto* w : xml->getChildWithTagNameIterator ("Widget"))
            lines.add (w->getStringAttribute ("type") + "@"
                       + juce::String (w->getDoubleAttribute ("gx"), 2) + "," + juce::String (w->getDoubleAttribute ("gy"), 2)
                       + "," + juce::String (w->getDoubleAttribute ("gw"), 2) + ","
                       + juce::String (w->getDoubleAttribute ("gh"), 2));
    return lines;
}

/** The plug-in's own state document inside a hosted instance's state (JUCE's host keeps the
    component state as base64 in an XML wrapper), as text. */
juce::String everythingPluginStateText (const juce::MemoryBlock& hostState)
{
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (wrapper == nullptr)
        return "(no host wrapper)";
    auto* component = wrapper->getChildByName ("IComponent");
    juce::MemoryBlock inner;
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
        return wrapper->toString();
    const auto state = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    return state != nullptr ? state->toString() : juce::String ("(unreadable plug-in state)");
}

/** Opens the instance's editor on the desktop, runs the message loop for the time given, closes
    it; returns false when there was no editor. */
bool everythingShowEditor (juce::AudioPluginInstance& instance, int milliseconds)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    harmolux::test::pumpMessages (milliseconds);
    editor->setVisible (false);
    editor.reset();
    harmolux::test::pumpMessages (200);
    return true;
}
} // namespace

TEST (Vst3EverythingIsolated, EditorOnEveryWidgetPlaysThirtySecondsThenReopensOnTheSameLayoutAfterAStateRestore)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const auto bundle = harmolux::test::builtVst3Bundle();
    ASSERT_TRUE (bundle.isDirectory()) << "build the Harmolux_VST3 target first";

    // A first start with "Everything" as the default preset: the editor loads it and writes the
    // working layout from its canvas, so "layout.xml" shows what the editor stood on.
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    ASSERT_TRUE (writeDefaultPresetName (harmolux::test::everythingPresetName));
    layoutFile().deleteFile();
    const auto expected = everythingWidgetLines (harmolux::test::everythingLayoutFixture());
    ASSERT_EQ (expected.size(), 19);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);

    juce::MemoryBlock state;
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);

        harmolux::test::LiveBlockFeed feed (*instance, { 57, 60, 64, 67 }, true, 24);
        feed.start();
        ASSERT_TRUE (everythingShowEditor (*instance, 30000));
        feed.stop();
        EXPECT_GT (feed.blocks.load(), 2000) << "30 s of blocks at 48 kHz";
        EXPECT_GT (feed.loudestOutput.load(), 0.01f) << "the plug-in sounded";

        EXPECT_EQ (everythingWidgetLines (layoutFile()), expected) << "the editor opened on the default preset";
        instance->getStateInformation (state);
        instance->releaseResources();
    }
    ASSERT_GT (state.getSize(), 0u);

    // A host reopening the project: a new instance, the saved state, the editor again.
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->setStateInformation (state.getData(), (int) state.getSize());
        instance->enableAllBuses();
        instance->prepareToPlay (48000.0, 512);
        juce::MemoryBlock again;
        instance->getStateInformation (again);
        const auto before = everythingPluginStateText (state), after = everythingPluginStateText (again);
        EXPECT_TRUE (before.contains ("<HarmoluxState")) << before;
        EXPECT_EQ (after, before) << "the restored state reads back the same";

        harmolux::test::LiveBlockFeed feed (*instance, { 60, 64, 67 }, true, 24);
        feed.start();
        ASSERT_TRUE (everythingShowEditor (*instance, 3000));
        feed.stop();
        EXPECT_EQ (everythingWidgetLines (layoutFile()), expected) << "the reopened editor stands on the same layout";
        instance->releaseResources();
    }

    const auto log = harmolux::appDataFolder().getChildFile ("Harmolux.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("--- Harmolux starting (format: VST3) ---"));
    EXPECT_FALSE (log.contains ("!! CRASH: ")) << log;
}
