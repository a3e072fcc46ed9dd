// Linux: JUCE's FreeType font list scans the folders of JUCE_FONT_PATH, else those of
// fonts.conf, when it is created. While the embedded faces are made that variable points at a
// folder that does not exist; the real folders are scanned later through scanFolderForFonts.

#include "look/SystemFontScan.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <optional>

namespace
{
bool pending = false;
std::optional<juce::String> savedFontPath; // JUCE_FONT_PATH as the program found it

/** The folders JUCE's font list would have scanned: JUCE_FONT_PATH, else every <dir> of the
    first fonts.conf found (an "xdg" prefix under XDG_DATA_HOME), else the old X11 folder. */
juce::StringArray systemFontFolders()
{
    juce::StringArray folders;
    if (savedFontPath.has_value())
        folders.addTokens (*savedFontPath, ";,", "");
    folders.removeEmptyStrings (true);
    if (folders.isEmpty())
    {
        for (const auto* path : { "/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf", "/usr/local/etc/fonts/fonts.conf",
                                  "/usr/share/defaults/fonts/fonts.conf" })
        {
            const auto conf = juce::parseXML (juce::File (path));
            if (conf == nullptr)
                continue;
            for (auto* e : conf->getChildWithTagNameIterator ("dir"))
            {
                auto folder = e->getAllSubText().trim();
                if (folder.isEmpty())
                    continue;
                if (e->getStringAttribute ("prefix") == "xdg")
                {
                    auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
                    if (dataHome.trimStart().isEmpty())
                        dataHome = "~/.local/share";
                    folder = juce::File (dataHome).getChildFile (folder).getFullPathName();
                }
                folders.add (folder);
            }
            break;
        }
    }
    if (folders.isEmpty())
        folders.add ("/usr/X11R6/lib/X11/fonts");
    folders.removeDuplicates (false);
    return folders;
}
} // namespace

void createWithoutSystemFontScan (const std::function<void()>& createFaces, bool defer)
{
    if (! defer)
    {
        createFaces();
        return;
    }
    const char* before = std::getenv ("JUCE_FONT_PATH");
    savedFontPath = before != nullptr ? std::optional<juce::String> (juce::String (juce::CharPointer_UTF8 (before)))
                                      : std::nullopt;
    const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-no-fonts-here");
    setenv ("JUCE_FONT_PATH", nowhere.getFullPathName().toRawUTF8(), 1);
    createFaces();
    if (savedFontPath.has_value())
        setenv ("JUCE_FONT_PATH", savedFontPath->toRawUTF8(), 1);
    else
        unsetenv ("JUCE_FONT_PATH");
    // When the font list existed before (something used a system font already), the system
    // folders were read then and nothing is left to do.
    pending = juce::Font::findAllTypefaceNames().isEmpty();
}

void ensureSystemFontsScanned()
{
    if (! pending)
        return;
    pending = false;
    for (const auto& folder : systemFontFolders())
        juce::Typeface::scanFolderForFonts (juce::File (folder));
    juce::Typeface::clearTypefaceCache();
}

bool systemFontScanPending()
{
    return pending;
}
