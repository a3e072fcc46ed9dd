#include "editor/TickGapWatch.h"

#include "engine/Log.h"

juce::int64 TickGapWatch::step (juce::int64 wallClockMs, bool videoTakeWasRunning)
{
    juce::int64 sleepGap = 0;
    if (lastWallClockMs != 0)
    {
        const juce::int64 gap = wallClockMs - lastWallClockMs;
        if (gap > sleepGapMs)
            sleepGap = gap;
        if (videoTakeWasRunning)
        {
            takeWorstGapMs = juce::jmax (takeWorstGapMs, gap);
            if (gap > stallGapMs && ++takeStallCount <= maxStallLines)
                logMessage ("Video: UI tick stalled " + juce::String (gap) + " ms mid-take.");
        }
    }
    lastWallClockMs = wallClockMs;
    return sleepGap;
}

void TickGapWatch::takeStarted()
{
    takeWorstGapMs = 0;
    takeStallCount = 0;
}

juce::String TickGapWatch::takeSummary() const
{
    return "Video: UI tick during the take -- worst gap " + juce::String (takeWorstGapMs) + " ms, "
           + juce::String (takeStallCount) + " over 100 ms.";
}
