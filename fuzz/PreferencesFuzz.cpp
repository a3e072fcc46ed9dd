// prefs.xml as the processor reads it at start-up: the safe reader, then every attribute and
// child element the preferences fill, then the write that follows.

#include "FuzzSupport.h"

#include "engine/PluginProcessor.h"
#include "engine/PreferencesFile.h"
#include "engine/SavedGradients.h"
#include "theory/ChordDefinitionsXml.h"

namespace
{
// Builds the processor on the first call and gives that same object to both entry points, so what
// one input loaded is still in it when the next arrives. The wrapper type is set before the
// constructor runs because the base class reads it there.
AudioPluginAudioProcessor& processor()
{
    static auto* instance = []
    {
        fuzzing::initialiseOnce();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        return new AudioPluginAudioProcessor();
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto& p = processor();
    p.savePreferences();
    const auto file = harmolux::getPreferencesFile();
    fuzzing::writeSeed ("written.xml", file.loadFileAsString());

    // If the saved file does not parse, only the first seed is written.
    if (auto root = juce::parseXML (file))
    {
        root->addChildElement (saveSavedGradients (builtInGradients()).release());
        std::vector<ChordDefinition> definitions (2);
        // The mask has one bit per semitone: 0x91 sets bits 0, 4 and 7, matching the voicing.
        definitions[0].mask = 0x91;
        definitions[0].voicing = { 0, 4, 7 };
        definitions[1].mask = 0x49;
        definitions[1].session = true;
        addChordDefinitionsTo (*root, definitions);
        fuzzing::writeSeed ("full.xml", root->toString());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    const auto file = harmolux::getPreferencesFile();
    // An empty input deletes the file, so loading then meets a missing one.
    if (! file.replaceWithData (data, size))
        return 0;
    p.loadPreferences();
    p.savePreferences();
    return 0;
}
