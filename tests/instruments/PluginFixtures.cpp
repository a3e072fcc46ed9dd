/*
 * Locates the VST3 bundles made by the build, installs copies of them under the home folder or
 * instantiates one in place, and reads back what happened from a plug-in's saved state or from the
 * log file. Installing and instantiating both start from the same bundle path.
 */
#include "instruments/PluginFixtures.h"

#include "engine/AppPaths.h"

#include <cstdlib>
#include <string>

namespace harmolux::test
{
juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (HARMOLUX_BINARY_DIR "/test-fixtures/vst3").getChildFile (name + ".vst3");
}

juce::File installFixture (const juce::String& name, const juce::String& installedName)
{
    // HOME is read at each call, so the copy goes wherever the variable points at that moment.
    const auto target = juce::File (juce::String (std::getenv ("HOME"))).getChildFile (".vst3")
                            .getChildFile ((installedName.isEmpty() ? name : installedName) + ".vst3");
    // Copying a directory merges into an existing one, so files of an earlier install would
    // otherwise stay behind.
    target.deleteRecursively();
    fixtureBundle (name).copyDirectoryTo (target);
    if (installedName.isNotEmpty())
    {
        // A VST3 host on Linux looks for a binary named after its bundle: installed as "Other",
        // the bundle must hold Contents/x86_64-linux/Other.so.
        const auto folder = target.getChildFile ("Contents/x86_64-linux");
        folder.getChildFile (name + ".so").moveFileTo (folder.getChildFile (installedName + ".so"));
    }
    return target;
}

std::unique_ptr<juce::AudioPluginInstance> createFixtureInstance (const juce::String& name, double sampleRate, int blockSize,
                                                                  juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fixtureBundle (name).getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + fixtureBundle (name).getFullPathName();
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

int testSynthOpenNotes (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    // The host keeps the plug-in's own state as base 64 inside its document; the plug-in's is
    // binary with its XML text inside.
    juce::MemoryBlock inner;
    // If the state is not in JUCE's XML form or has no IComponent element, `inner` stays empty and
    // the result is -1.
    if (auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = outer->getChildByName ("IComponent"))
            inner.fromBase64Encoding (component->getAllSubText().trim());
    // Built with an explicit size, because the binary state may contain zero bytes that would end
    // a C string early.
    const std::string bytes (static_cast<const char*> (inner.getData()), inner.getSize());
    const std::string key = "openNotes=\"";
    const auto at = bytes.find (key);
    // Skips the 11 characters of the key; in openNotes="3" atoi then reads 3 and stops at the
    // closing quote.
    return at == std::string::npos ? -1 : std::atoi (bytes.c_str() + at + key.size());
}

juce::String logLineWith (const juce::String& fragment)
{
    // The file is read afresh at each call, and the first matching line wins. A log that does not
    // exist reads as empty text.
    juce::StringArray lines;
    lines.addLines (appDataFolder().getChildFile ("Harmolux.log").loadFileAsString());
    for (const auto& line : lines)
        if (line.contains (fragment))
            return line;
    return {};
}

// Counts lines, not occurrences: a line that holds the fragment twice adds 1. The match is
// case-sensitive.
int logCount (const juce::String& fragment)
{
    juce::StringArray lines;
    lines.addLines (appDataFolder().getChildFile ("Harmolux.log").loadFileAsString());
    int n = 0;
    for (const auto& line : lines)
        if (line.contains (fragment))
            ++n;
    return n;
}
} // namespace harmolux::test
