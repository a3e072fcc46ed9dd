/*
 * Decides whether a path from saved state may replace a current setting. Both restorable functions
 * pass the text through sanitiseSavedPath first and only then look at the disk, the folder one by
 * way of folderExistsOrCanBeCreated. Nothing is created or changed, and the answer holds only for
 * the moment of the check.
 */
#include "engine/SavedPaths.h"

#include "engine/Log.h"

namespace harmolux
{
juce::String sanitiseSavedPath (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (text))
        return text;
    logMessage ("State: ignoring a non-absolute saved path '" + text + "' (written on another platform?)");
    return {};
}

juce::File defaultRecordingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Harmolux Recordings");
}

bool folderExistsOrCanBeCreated (const juce::File& folder, juce::String& why)
{
    if (folder.isDirectory())
        return true;
    if (folder.exists())
    {
        why = "it is a file, not a folder";
        return false;
    }

    // Climbs to the nearest ancestor that exists. A root is its own parent, which ends the loop
    // when even the root is missing, as with an absent drive.
    auto ancestor = folder.getParentDirectory();
    while (! ancestor.exists() && ancestor != ancestor.getParentDirectory())
        ancestor = ancestor.getParentDirectory();

    if (! ancestor.isDirectory())
    {
        why = "it does not exist and cannot be created under " + ancestor.getFullPathName();
        return false;
    }
    if (! ancestor.hasWriteAccess())
    {
        why = "it does not exist and " + ancestor.getFullPathName() + " is not writable";
        return false;
    }
    return true;
}

juce::String restorableSaveFolder (const juce::String& savedText, const juce::String& settingName)
{
    const auto path = sanitiseSavedPath (savedText);
    // Nothing to log here: either no path was saved or sanitiseSavedPath has already reported it.
    if (path.isEmpty())
        return {};

    juce::String why;
    if (! folderExistsOrCanBeCreated (juce::File (path), why))
    {
        logMessage ("State: ignoring the saved " + settingName + " '" + savedText + "' (" + why + ")");
        return {};
    }
    return path;
}

bool restorableExistingFile (const juce::String& savedText, const juce::String& settingName, juce::String& result)
{
    // Cleared first, so a refusal leaves no old path behind, and empty text returns true with an
    // empty result, meaning no file.
    result.clear();
    if (savedText.isEmpty())
        return true;

    const auto path = sanitiseSavedPath (savedText);
    if (path.isEmpty())
        return false;

    if (! juce::File (path).existsAsFile())
    {
        logMessage ("State: ignoring the saved " + settingName + " '" + savedText + "' (no such file)");
        return false;
    }
    result = path;
    return true;
}
} // namespace harmolux
