// Fitting what a bug report carries: the end of the log, scrubbed of the home folder and of keys,
// and the diagnostics kept within their budget.

#include "services/BugReporter.h"

#include "engine/Log.h"

#include <unistd.h>

#include <cstring>

extern char** environ;

namespace
{
constexpr juce::int64 bugReportTailBytes = 65536;
constexpr const char* bugReportRedacted = "[redacted]";

/** Every "apikey=" value (any case) becomes "[redacted]"; the value ends at white space, a quote,
    "&", ";" or ",". */
juce::String redactApiKeyAssignments (const juce::String& text)
{
    const juce::String marker ("apikey=");
    juce::String out;
    int from = 0;
    for (;;)
    {
        const int at = text.indexOfIgnoreCase (from, marker);
        if (at < 0)
            break;
        const int valueStart = at + marker.length();
        int valueEnd = valueStart;
        while (valueEnd < text.length() && ! juce::String (" \t\r\n\"'&;,").containsChar (text[valueEnd]))
            ++valueEnd;
        out << text.substring (from, valueStart) << bugReportRedacted;
        from = valueEnd;
    }
    out << text.substring (from);
    return out;
}

juce::String replaceIgnoringCase (const juce::String& text, const juce::String& what, const juce::String& with)
{
    if (what.isEmpty())
        return text;
    juce::String out;
    int from = 0;
    for (int at; (at = text.indexOfIgnoreCase (from, what)) >= 0; from = at + what.length())
        out << text.substring (from, at) << with;
    out << text.substring (from);
    return out;
}

int arraySizeOf (const juce::DynamicObject& object, const char* key)
{
    const auto* array = object.getProperty (key).getArray();
    return array != nullptr ? array->size() : -1;
}
} // namespace

juce::StringArray BugReporter::configuredSecrets()
{
    juce::StringArray secrets;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const auto line = juce::String::fromUTF8 (*entry);
        const auto name = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (name.startsWith ("HARMOLUX_") && name.endsWith ("_KEY") && value.isNotEmpty())
            secrets.add (value);
    }
    return secrets;
}

juce::String BugReporter::readLogTail()
{
    return readLogTail (logFile(), juce::File::getSpecialLocation (juce::File::userHomeDirectory), configuredSecrets());
}

juce::String BugReporter::readLogTail (const juce::File& log, const juce::File& homeFolder, const juce::StringArray& secrets)
{
    if (log.getFullPathName().isEmpty() || ! log.existsAsFile())
        return {};
    juce::FileInputStream in (log);
    if (in.failedToOpen())
        return {};

    const auto size = in.getTotalLength();
    const bool cut = size > bugReportTailBytes;
    if (cut)
        in.setPosition (size - bugReportTailBytes);
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (juce::int64) bugReportTailBytes);

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t start = 0;
    if (cut)
    {
        // The first line was cut somewhere in its middle (perhaps inside a character): drop it.
        const auto* lineFeed = static_cast<const char*> (std::memchr (data, '\n', bytes.getSize()));
        if (lineFeed == nullptr)
            return {};
        start = (size_t) (lineFeed - data) + 1;
    }
    auto tail = juce::String::fromUTF8 (data + start, (int) (bytes.getSize() - start));

    // Keys first, so the home folder's "~" cannot split one.
    for (const auto& secret : secrets)
        if (secret.isNotEmpty())
            tail = tail.replace (secret, bugReportRedacted);
    tail = redactApiKeyAssignments (tail);

    auto home = homeFolder.getFullPathName();
    while (home.length() > 1 && home.endsWithChar ('/'))
        home = home.dropLastCharacters (1);
    if (home.length() > 1)
    {
        tail = replaceIgnoringCase (tail, home, "~");
        tail = replaceIgnoringCase (tail, home.replaceCharacter ('/', '\\'), "~");
    }
    return tail;
}

int BugReporter::jsonLength (const juce::var& value)
{
    return juce::JSON::toString (value, true).length();
}

juce::var BugReporter::trimSystemInfo (const juce::var& diagnostics)
{
    auto copy = diagnostics.clone();
    auto* object = copy.getDynamicObject();
    if (object == nullptr)
        return copy;
    int length = jsonLength (copy);
    if (length <= systemInfoBudget)
        return copy;

    // Writing the whole text again after every removal would make a large snapshot quadratic:
    // the length is kept up to date from what each removal takes away (the element and, unless it
    // was the only one, the separator before it).
    static const int separator = jsonLength (juce::Array<juce::var> { 0, 0 }) - jsonLength (juce::Array<juce::var> { 0 }) - 1;
    const auto dropLast = [&] (const char* key)
    {
        auto* array = object->getProperty (key).getArray();
        length -= jsonLength (array->getLast()) + (array->size() > 1 ? separator : 0);
        array->removeLast();
    };
    const auto removeKey = [&] (const char* key)
    {
        if (object->hasProperty (key))
        {
            object->removeProperty (key);
            length = jsonLength (copy);
        }
    };

    if (arraySizeOf (*object, "recentCrashes") >= 0)
    {
        while (arraySizeOf (*object, "recentCrashes") > 1 && length > systemInfoBudget)
            dropLast ("recentCrashes");
        if (length > systemInfoBudget)
            removeKey ("recentCrashes");
    }
    if (arraySizeOf (*object, "midiInputs") >= 0)
        while (arraySizeOf (*object, "midiInputs") > 0 && length > systemInfoBudget)
            dropLast ("midiInputs");
    if (length > systemInfoBudget)
    {
        removeKey ("recentCrashes");
        removeKey ("midiInputs");
    }
    object->setProperty ("truncated", true);
    return copy;
}
