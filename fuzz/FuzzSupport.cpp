#include "FuzzSupport.h"

#include <cstdlib>

namespace fuzzing
{
void initialiseOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    char pattern[] = "/tmp/harmolux-fuzz-XXXXXX";
    if (const char* home = ::mkdtemp (pattern))
    {
        const juce::String base (home);
        setenv ("HOME", home, 1);
        setenv ("XDG_CONFIG_HOME", (base + "/.config").toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", (base + "/.local/share").toRawUTF8(), 1);
        setenv ("XDG_CACHE_HOME", (base + "/.cache").toRawUTF8(), 1);
    }
    // Never shut down: the targets' objects (leaked on purpose) outlive every input, and JUCE's
    // shutdown would delete singletons they still point to.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

juce::File seedFolder()
{
    const char* folder = std::getenv ("HARMOLUX_FUZZ_SEEDS");
    if (folder == nullptr || *folder == 0)
        return {};
    return juce::File (juce::String (folder));
}

void writeSeed (const juce::String& name, const juce::String& text)
{
    const auto folder = seedFolder();
    if (folder == juce::File())
        return;
    folder.createDirectory();
    folder.getChildFile ("seed-" + name).replaceWithText (text, false, false, "\n");
}
} // namespace fuzzing
