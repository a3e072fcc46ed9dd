#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Keeps a MIDI input that will not open from filling the log: its first failure is logged, then
    at most one line a minute with the number of attempts since the last line, and one line when
    it finally opens. Message thread only. */
class MidiOpenFailureLog
{
public:
    static constexpr double repeatIntervalMs = 60000.0;

    /** The line to log for this failed attempt, or an empty text when it is held back. */
    juce::String failed (const juce::String& name, double nowMs);
    /** The line for an input that opened: names the failed attempts before it, if any. */
    juce::String opened (const juce::String& name);

private:
    struct Streak
    {
        double lastLineMs = 0.0;
        int sinceLastLine = 0;
        int total = 0;
    };
    std::map<juce::String, Streak> streaks;
};
