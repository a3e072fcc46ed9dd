#include "editor/MidiOpenFailureLog.h"

juce::String MidiOpenFailureLog::failed (const juce::String& name, double nowMs)
{
    const juce::String line = "MIDI: FAILED to open input '" + name + "' -- will retry";
    auto found = streaks.find (name);
    if (found == streaks.end())
    {
        streaks[name] = { nowMs, 0, 1 };
        return line;
    }
    auto& streak = found->second;
    ++streak.total;
    ++streak.sinceLastLine;
    if (nowMs - streak.lastLineMs < repeatIntervalMs)
        return {};
    const int attempts = streak.sinceLastLine;
    streak.sinceLastLine = 0;
    streak.lastLineMs = nowMs;
    return line + " (" + juce::String (attempts) + " more failed attempt" + (attempts == 1 ? "" : "s")
           + " since the last report)";
}

juce::String MidiOpenFailureLog::opened (const juce::String& name)
{
    const juce::String line = "MIDI: enabled input '" + name + "'";
    auto found = streaks.find (name);
    if (found == streaks.end())
        return line;
    const int failures = found->second.total;
    streaks.erase (found);
    return line + " after " + juce::String (failures) + " failed attempt" + (failures == 1 ? "" : "s");
}
