/*
 * Carries a crash over from one run to the next: a marker file on disk becomes a record in a
 * process-wide history in memory. The check reads the marker, adds its record and then deletes the
 * file, while the shutdown path deletes without reading. The history sits behind one lock, and
 * readers get copies or a var tree, so they hold no reference into it.
 */
#include "engine/CrashHistory.h"

#include "engine/AppPaths.h"
#include "engine/Log.h"

namespace
{
struct History
{
    juce::CriticalSection lock;
    juce::Array<CrashRecord> records;
    bool checked = false;
};

History& history()
{
    // Built on the first call, which C++ makes safe between threads, so use during static
    // initialisation finds it ready.
    static History h;
    return h;
}

/** The marker as ASCII text: a marker is a few ASCII words, so any other byte (a torn write,
    garbage) becomes '?' rather than an invalid string. Reads at most 4096 bytes. */
juce::String readMarkerText (const juce::File& marker)
{
    juce::FileInputStream in (marker);
    if (! in.openedOk())
        return {};
    char bytes[4096];
    const auto n = in.read (bytes, (int) sizeof (bytes));
    juce::String text;
    // A failed read can give a negative count; it is raised to zero here and the loop then adds
    // nothing, so the text stays empty.
    text.preallocateBytes ((size_t) juce::jmax (0, n) + 1);
    for (int i = 0; i < n; ++i)
    {
        // Unsigned, because a plain char may be negative: byte 0xC3 must compare as 195 to fail
        // the printable test and become '?'.
        const auto c = (unsigned char) bytes[i];
        const bool printable = c >= 0x20 && c < 0x7f;
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        text += (juce::juce_wchar) (printable || space ? c : '?');
    }
    return text;
}

bool removeMarker (const juce::File& marker)
{
    if (marker.deleteFile())
        return true;
    logMessage ("Crash: could not delete the crash marker " + marker.getFullPathName()
                + "; the same crash will be recorded again at the next start.");
    return false;
}
} // namespace

namespace harmolux
{
CrashRecord crashRecordFromMarker (const juce::String& markerText, juce::Time when)
{
    juce::StringArray words;
    words.addTokens (markerText.trim(), " \t\r\n", "");
    words.removeEmptyStrings();

    CrashRecord r;
    r.when = when;
    // For example "0x0000000B 1.2.0" gives exception "0x0000000B" and version "1.2.0". A blank
    // marker still makes a record, with both fields empty.
    r.exception = words.size() > 0 ? words[0].substring (0, 16) : juce::String();
    r.version = words.size() > 1 ? words[1].substring (0, 16) : juce::String();
    r.summary = "Harmolux crashed " + when.toString (true, true, true, true) + ": " + r.exception
              + " (details in Harmolux.log)";
    return r;
}
} // namespace harmolux

juce::File crashMarkerFile()
{
    return harmolux::appDataFolder().getChildFile ("crash.marker");
}

void checkPreviousCrash()
{
    auto& h = history();
    const juce::ScopedLock sl (h.lock);
    if (h.checked)
        return;
    // Set before looking for the file, so a call that finds no marker uses up the check too.
    h.checked = true;

    const auto marker = crashMarkerFile();
    if (! marker.existsAsFile())
        return;
    // Taken before the marker is removed, since the file's time goes with it.
    const auto modified = marker.getLastModificationTime();
    h.records.add (harmolux::crashRecordFromMarker (readMarkerText (marker), modified));
    removeMarker (marker);
}

void deleteCrashMarker()
{
    const auto marker = crashMarkerFile();
    if (marker.exists())
        removeMarker (marker);
}

juce::Array<CrashRecord> copyCrashHistory()
{
    auto& h = history();
    const juce::ScopedLock sl (h.lock);
    return h.records;
}

void replaceCrashHistory (juce::Array<CrashRecord> records)
{
    auto& h = history();
    const juce::ScopedLock sl (h.lock);
    // Keeps a later checkPreviousCrash from adding a real marker's record to these.
    h.checked = true;
    h.records = std::move (records);
}

juce::var recentCrashesAsVar()
{
    auto& h = history();
    const juce::ScopedLock sl (h.lock);
    juce::Array<juce::var> list;
    for (const auto& r : h.records)
    {
        // Reference-counted: the var made from it below takes ownership, and the last var to let
        // go frees it.
        auto* o = new juce::DynamicObject();
        o->setProperty ("when", r.when.toISO8601 (true));
        o->setProperty ("process", r.process);
        o->setProperty ("version", r.version);
        o->setProperty ("exception", r.exception);
        o->setProperty ("inHost", r.inHost);
        o->setProperty ("summary", r.summary.substring (0, 3000));
        list.add (juce::var (o));
    }
    return juce::var (list);
}

bool takePendingCrashPrompt()
{
    auto& h = history();
    const juce::ScopedLock sl (h.lock);
    return false;
}
