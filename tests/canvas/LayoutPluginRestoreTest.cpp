/*
 * Checks which saved plug-in states are handed back for hosting. A state passes only if the
 * description inside it matches an entry in the scanned plug-in list, or if it hosts nothing at
 * all. The same gate is then exercised through the reader of a layout's Audio element, which must
 * drop the state yet still deliver the other settings.
 */
#include "canvas/LayoutEditorAttributes.h"
#include "instruments/LayoutPluginRestore.h"

#include <gtest/gtest.h>

namespace
{
juce::PluginDescription synthDescription (const juce::String& file)
{
    juce::PluginDescription d;
    d.name = "Some Synth";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file;
    d.uniqueId = 1234;
    d.isInstrument = true;
    return d;
}

// The state owns the description element once release() hands it over. The description sits beside
// the plug-in data, so a check can identify the plug-in before any data is used.
std::unique_ptr<juce::XmlElement> stateNaming (const juce::PluginDescription& d)
{
    auto state = std::make_unique<juce::XmlElement> ("ExternalInstrument");
    state->addChildElement (d.createXml().release());
    state->createNewChildElement ("pluginState")->addTextElement ("AAAA");
    return state;
}

TEST (LayoutPluginRestore, APluginIsRestoredOnlyWhenTheScanFoundIt)
{
    const auto scanned = synthDescription ("/usr/lib/vst3/Some Synth.vst3");
    juce::KnownPluginList list;
    list.addType (scanned);

    EXPECT_NE (pluginStateToRestore (stateNaming (scanned), &list), nullptr);
    // Name, format and uniqueId equal the scanned entry; only the file path differs, and that
    // alone is enough for refusal.
    EXPECT_EQ (pluginStateToRestore (stateNaming (synthDescription ("/tmp/planted.vst3")), &list), nullptr)
        << "a plug-in file the scan never saw";
    EXPECT_EQ (pluginStateToRestore (stateNaming (scanned), nullptr), nullptr) << "no scanned list yet: nothing";

    auto anonymous = std::make_unique<juce::XmlElement> ("ExternalInstrument");
    anonymous->createNewChildElement ("pluginState");
    EXPECT_EQ (pluginStateToRestore (std::move (anonymous), &list), nullptr) << "a state that does not say which plug-in";

    // With neither a description nor plug-in data the state passes even with a null list, unlike
    // the anonymous state above, which carries data.
    auto empty = pluginStateToRestore (std::make_unique<juce::XmlElement> ("ExternalInstrument"), nullptr);
    ASSERT_NE (empty, nullptr) << "nothing hosted passes: restoring it hosts nothing";
    EXPECT_EQ (empty->getNumChildElements(), 0);
}

TEST (LayoutPluginRestore, TheAudioElementReaderHandsOutNoUnscannedPlugin)
{
    juce::XmlElement root ("HarmoluxLayout");
    auto* audio = root.createNewChildElement ("Audio");
    audio->setAttribute ("appGain", 0.5);
    audio->addChildElement (stateNaming (synthDescription ("/tmp/planted.vst3")).release());

    AudioLayoutAttributes values;
    std::unique_ptr<juce::XmlElement> state;
    ASSERT_TRUE (readAudioLayoutElement (root, values, state));
    EXPECT_FLOAT_EQ (values.appGain, 0.5f) << "the rest of the element is read";
    EXPECT_EQ (state, nullptr);
}
} // namespace
