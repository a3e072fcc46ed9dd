// Linux: JUCE's FreeType font list scans the folders of JUCE_FONT_PATH, else those of
// fonts.conf, when it is created. While the embedded faces are made that variable points at an
// empty folder of this process's own (made by mkdtemp, so no other user can have made it or can
// put a font into it), removed again at once; the real folders are scanned later through
// scanFolderForFonts.

#include "look/SystemFontScan.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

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
    // A fixed name in the shared temporary folder could be made by anyone, who would then have
    // every Harmolux on the machine parse their font files.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-fonts-XXXXXX")
                       .getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        createFaces(); // no private folder: the fonts are read now, as without deferring
        return;
    }
    setenv ("JUCE_FONT_PATH", pattern.c_str(), 1);
    createFaces();
    ::rmdir (pattern.c_str());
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
