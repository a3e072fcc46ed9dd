#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace harmolux
{
/** "prefs.xml" in the application-data folder, whose folder (with any missing parents) is
    created when missing; a failure to create it shows only when the file is written. */
juce::File getPreferencesFile();

/** What reading prefs.xml found. */
struct PreferencesDocument
{
    enum class Status
    {
        missing,    // no file of that name (or a folder is in the way)
        unreadable, // not XML, a DOCTYPE, or a root other than HarmoluxPrefs
        ok
    };

    Status status = Status::missing;
    std::unique_ptr<juce::XmlElement> root;
    juce::String problem;
};

/** Reads and parses the file. An unreadable file is logged, moved aside as
    "prefs-unreadable.xml" (earlier copies keep theirs, the next gets a number) so that the next
    save cannot overwrite it, and the user is told once (see UserNotices.h). A file that cannot
    be moved either is never written in this process. */
PreferencesDocument readPreferencesDocument (const juce::File& file);

/** Writes the document through a temporary file (JUCE's default XML text format). A failure
    keeps the old file, is logged and gives false. */
bool writePreferencesDocument (const juce::File& file, const juce::XmlElement& root,
                               juce::String* failureReason = nullptr);
} // namespace harmolux
