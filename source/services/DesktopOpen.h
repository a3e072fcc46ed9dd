#pragma once

#include <juce_core/juce_core.h>

/*  Showing a file or folder in the user's desktop programs (the file manager, the default viewer).
    The path is passed to the desktop's opener as one argument, never through a shell, so a
    folder named with shell characters stays a name. */
namespace harmolux
{
/** Opens the file or folder with the desktop's default program. False, with a reason a user
    understands in `problem`, for an empty or missing path or when no opener could be started.
    searchPath is a PATH-style folder list to find the opener in; empty means the process PATH. */
bool openWithDesktop (const juce::File& target, juce::String& problem, const juce::String& searchPath = {});

/** Shows an existing file in the file manager by opening the folder it is in (a folder is opened
    itself). Same failures as openWithDesktop. */
bool revealInFileManager (const juce::File& target, juce::String& problem, const juce::String& searchPath = {});

/** Reveals a file that may not exist yet (a log before its first line): an existing file or
    folder as revealInFileManager does, otherwise the folder it would be in. False for an empty
    path, or when neither the file nor its folder exists. */
bool revealFileOrFolder (const juce::File& target, juce::String& problem, const juce::String& searchPath = {});
} // namespace harmolux
