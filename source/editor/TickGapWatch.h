#pragma once

#include <juce_core/juce_core.h>

/** The tick's look at the wall clock: a jump of more than 5 s between two ticks is a sleep (or a
    long stall) that the devices must recover from, and while a video take runs every gap over
    100 ms is a stall of the message thread that is counted and logged (at most 20 lines a take).
    Message thread only. */
class TickGapWatch
{
public:
    /** One tick at this wall-clock time. Returns the gap to recover from (more than 5000 ms since
        the previous tick), else 0. `videoTakeWasRunning` is whether a take ran at the previous
        tick. */
    juce::int64 step (juce::int64 wallClockMs, bool videoTakeWasRunning);

    /** A video take began: its stall statistics start at zero. */
    void takeStarted();
    /** "Video: UI tick during the take -- worst gap N ms, M over 100 ms." */
    juce::String takeSummary() const;

    juce::int64 lastWallClockMs = 0;
    juce::int64 takeWorstGapMs = 0;
    int takeStallCount = 0;

    static constexpr juce::int64 sleepGapMs = 5000;
    static constexpr juce::int64 stallGapMs = 100;
    static constexpr int maxStallLines = 20;
};
