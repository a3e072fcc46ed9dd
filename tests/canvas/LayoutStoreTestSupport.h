#pragma once

#include "canvas/LayoutStore.h"
#include "engine/AppPaths.h"

#include <juce_core/juce_core.h>

#include <map>

namespace harmolux::test
{
/** Removes every layout file (the log and preferences beside them stay), so a test starts as on
    a first start whatever ran before it in this process. */
inline void clearLayoutStore()
{
    setLayoutStoreContentWriter ({});
    const auto folder = harmolux::ensureAppDataFolder();
    folder.getChildFile ("presets").deleteRecursively();
    for (const auto* name : { "layout.xml", "active-preset.txt", "active-preset-dirty", "default-preset.txt",
                              ".factory-seeded-v2" })
        folder.getChildFile (name).deleteFile();
}

/** A content writer that writes the first half of the bytes, then reports a failure: a disk that
    fills up in the middle of a save. */
inline LayoutStoreContentWriter failingHalfWay()
{
    return [] (const juce::File&, juce::OutputStream& out, const juce::MemoryBlock& bytes)
    {
        out.write (bytes.getData(), bytes.getSize() / 2);
        return false;
    };
}

/** Restores the plain writer when the test ends. */
struct ScopedFailingWrites
{
    ScopedFailingWrites() { setLayoutStoreContentWriter (failingHalfWay()); }
    ~ScopedFailingWrites() { setLayoutStoreContentWriter ({}); }
};

/** Relative path -> content of every file under the application-data folder except the log. */
inline std::map<juce::String, juce::String> layoutStoreContents()
{
    std::map<juce::String, juce::String> files;
    const auto folder = harmolux::appDataFolder();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        if (! f.getFileName().startsWith ("Harmolux.log") && f.getFileName() != "prefs.xml")
            files[f.getRelativePathFrom (folder)] = f.loadFileAsString();
    return files;
}
} // namespace harmolux::test
