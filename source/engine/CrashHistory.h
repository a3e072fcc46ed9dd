#pragma once

#include <juce_core/juce_core.h>

/** One crash of an earlier run, made from the marker that run left behind. */
struct CrashRecord
{
    juce::Time when;                   // the marker's last-modified time (0 when unreadable)
    juce::String process { "Harmolux" };
    juce::String version;              // second word of the marker, at most 16 characters
    juce::String exception;            // first word of the marker, at most 16 characters
    juce::String summary;
    bool inHost = false;               // a marker does not tell
};

/** "crash.marker" in the product's application-data folder. */
juce::File crashMarkerFile();

/** Turns a crash marker left by the previous run into a record of the process's crash history and
    deletes the marker. Only the first call in a process does anything. */
void checkPreviousCrash();

/** Deletes the crash marker when there is one: a clean shutdown leaves none. */
void deleteCrashMarker();

/** A copy of the crash history (at most the one crash of the previous run). */
juce::Array<CrashRecord> copyCrashHistory();

/** Puts these records in place of the history (tests and benchmarks: a process sees at most one
    real crash). */
void replaceCrashHistory (juce::Array<CrashRecord> records);

/** The history as an array of objects with "when" (ISO 8601, local time with its offset),
    "process", "version", "exception", "inHost" and "summary" (its first 3000 characters). */
juce::var recentCrashesAsVar();

/** Whether a crash prompt waits to be offered: never, the editor offers none. */
bool takePendingCrashPrompt();

namespace harmolux
{
/** The record for a marker's text and time: the text is trimmed and split at white space; the
    first word is the code and the second the version, each cut to 16 characters. */
CrashRecord crashRecordFromMarker (const juce::String& markerText, juce::Time when);
} // namespace harmolux
