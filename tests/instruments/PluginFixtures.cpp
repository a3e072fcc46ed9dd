#include "instruments/PluginFixtures.h"

#include "engine/AppPaths.h"

#include <cstdlib>

namespace harmolux::test
{
juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (HARMOLUX_BINARY_DIR "/test-fixtures/vst3").getChildFile (name + ".vst3");
}

juce::File installFixture (const juce::String& name, const juce::String& installedName)
{
    const auto target = juce::File (juce::String (std::getenv ("HOME"))).getChildFile (".vst3")
                            .getChildFile ((installedName.isEmpty() ? name : installedName) + ".vst3");
    target.deleteRecursively();
    fixtureBundle (name).copyDirectoryTo (target);
    if (installedName.isNotEmpty())
    {
        const auto folder = target.getChildFile ("Contents/x86_64-linux");
        folder.getChildFile (name + ".so").moveFileTo (folder.getChildFile (installedName + ".so"));
    }
    return target;
}

juce::String logLineWith (const juce::String& fragment)
{
    juce::StringArray lines;
    lines.addLines (appDataFolder().getChildFile ("Harmolux.log").loadFileAsString());
    for (const auto& line : lines)
        if (line.contains (fragment))
            return line;
    return {};
}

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
