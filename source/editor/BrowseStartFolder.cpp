/*
 * Looks at the disk on each call, so a file deleted since it was saved still leads to its folder.
 */
#include "editor/BrowseStartFolder.h"

juce::File browseStartFolder (const juce::String& savedPath, juce::File::SpecialLocationType fallback)
{
    // juce::File expects absolute paths, so other text never reaches its constructor.
    if (juce::File::isAbsolutePath (savedPath))
    {
        const juce::File saved (savedPath);
        if (saved.existsAsFile())
            return saved;
        const auto folder = saved.getParentDirectory();
        if (folder.isDirectory())
            return folder;
    }
    return juce::File::getSpecialLocation (fallback);
}
