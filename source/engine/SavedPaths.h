#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** The saved-path rule of the state document: empty text gives an empty path; text that is an
    absolute path on this platform (juce::File::isAbsolutePath) gives that path; anything else
    (a relative path, or one written on another platform such as "C:\..." or "\\server\share")
    is logged as "State: ignoring a non-absolute saved path '...' (written on another
    platform?)" and gives an empty path. */
juce::String sanitiseSavedPath (const juce::String& text);

/** The default folder for WAV takes and clips: "Harmolux Recordings" in the user's music folder. */
juce::File defaultRecordingsFolder();

/** True when the folder exists, or when it can be created: its nearest existing ancestor is a
    writable folder. Nothing is created. `why` explains a refusal. */
bool folderExistsOrCanBeCreated (const juce::File& folder, juce::String& why);

/** A saved save-folder setting (recordings, videos) for use: the text through the saved-path
    rule, then kept only when the folder exists or can be created. Returns the path to use, or
    an empty string (with a log line naming the setting) when the current setting should stay. */
juce::String restorableSaveFolder (const juce::String& savedText, const juce::String& settingName);

/** A saved file setting (the backdrop image) for use. Returns true when the setting should take
    `result`: empty text (no file) or an absolute path naming an existing file. Returns false,
    with a log line naming the setting, when the current setting should stay. */
bool restorableExistingFile (const juce::String& savedText, const juce::String& settingName, juce::String& result);
} // namespace harmolux
