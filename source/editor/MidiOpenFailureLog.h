#pragma once

#include "editor/RepeatedFailureGate.h"

/** Keeps a MIDI input that will not open from filling the log: its first failure is logged, then
    at most one line a minute with the number of attempts since the last line, and one line when
    it finally opens. Message thread only. */
class MidiOpenFailureLog
{
public:
    static constexpr double repeatIntervalMs = RepeatedFailureGate::repeatIntervalMs;

    /** The line to log for this failed attempt, or an empty text when it is held back. */
    juce::String failed (const juce::String& name, double nowMs);
    /** The line for an input that opened: names the failed attempts before it, if any. */
    juce::String opened (const juce::String& name);

private:
    RepeatedFailureGate gate;
};
