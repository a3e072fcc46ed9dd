/*
 * Feeds TickGapWatch invented wall-clock times in milliseconds and checks what it makes of the
 * gaps between them, so no test has to wait. The first test covers the sleep threshold, the second
 * the stall figures kept from one takeStarted() to the next.
 */
#include "editor/TickGapWatch.h"
#include "engine/Log.h"

#include <gtest/gtest.h>

TEST (TickGapWatch, OnlyAJumpOfMoreThanFiveSecondsIsASleep)
{
    struct Case
    {
        juce::int64 gap, reported;
    };
    // The 5000 and 5001 pair pins the limit: exactly five seconds still returns 0, one millisecond
    // more returns the whole gap.
    for (auto c : { Case { 16, 0 }, Case { 5000, 0 }, Case { 5001, 5001 }, Case { 60000, 60000 } })
    {
        TickGapWatch watch;
        EXPECT_EQ (watch.step (1'000'000, false), 0) << "the first tick has nothing to compare with";
        EXPECT_EQ (watch.step (1'000'000 + c.gap, false), c.reported) << c.gap;
        EXPECT_EQ (watch.lastWallClockMs, 1'000'000 + c.gap);
    }
}

TEST (TickGapWatch, CountsStallsOfAVideoTakeAndSummarisesThem)
{
    initLoggingOnce();
    auto stallLines = []
    {
        juce::StringArray lines;
        lines.addLines (logFile().loadFileAsString());
        int n = 0;
        for (auto& l : lines)
            n += l.contains ("Video: UI tick stalled 150 ms mid-take.") ? 1 : 0;
        return n;
    };
    // Earlier lines may already be in the log, so only the difference counts.
    const int before = stallLines();
    TickGapWatch watch;
    juce::int64 t = 10'000;
    watch.step (t, false);
    watch.takeStarted();
    for (int i = 0; i < 25; ++i)
        watch.step (t += 150, true);
    // A 16 ms gap is under the 100 ms limit, so the count stays at 25.
    watch.step (t += 16, true);
    watch.step (t += 5000, false); // the take had ended at the previous tick: not counted
    EXPECT_EQ (watch.takeStallCount, 25);
    EXPECT_EQ (stallLines() - before, 20) << "at most 20 lines a take";
    EXPECT_EQ (watch.takeWorstGapMs, 150);
    EXPECT_EQ (watch.takeSummary(), "Video: UI tick during the take -- worst gap 150 ms, 25 over 100 ms.");
    watch.takeStarted();
    EXPECT_EQ (watch.takeStallCount, 0);
    EXPECT_EQ (watch.takeWorstGapMs, 0);
}
