/*
 * Turns the counts of a RepeatedFailureGate, kept by input name, into log lines. For a failure, a
 * negative count holds the line back, 0 gives the plain line and 3 adds "(3 more failed attempts
 * since the last report)".
 */
#include "editor/MidiOpenFailureLog.h"

juce::String MidiOpenFailureLog::failed (const juce::String& name, double nowMs)
{
    const juce::String line = "MIDI: FAILED to open input '" + name + "' -- will retry";
    const int since = gate.failed (name, nowMs);
    if (since < 0)
        return {};
    if (since == 0)
        return line;
    return line + " (" + juce::String (since) + " more failed attempt" + (since == 1 ? "" : "s")
           + " since the last report)";
}

juce::String MidiOpenFailureLog::opened (const juce::String& name)
{
    const juce::String line = "MIDI: enabled input '" + name + "'";
    const int failures = gate.succeeded (name);
    if (failures == 0)
        return line;
    return line + " after " + juce::String (failures) + " failed attempt" + (failures == 1 ? "" : "s");
}
