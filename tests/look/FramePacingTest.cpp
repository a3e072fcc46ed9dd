/*
 * Checks the frame clock and the counters that build on it. updateFrameDelta turns two tick times
 * in milliseconds into a step in seconds, and frameDelta, frameDeltaScale, everyFrames and
 * afterFrames then work from that shared step. The mode is shared too, so the tests set it first
 * and leave it at 0.
 */
#include "look/FramePacing.h"

#include <gtest/gtest.h>

TEST (FramePacing, DeltaAndScaleFollowTheGapBetweenTicks)
{
    setFixedFrameRate (0);
    struct Case
    {
        double now, last, delta, scale;
    };
    // A last time of 0 gives the default 1/60. Other gaps are held between 1 ms and 100 ms, so
    // 2000 ms becomes 0.1 s, which is 0.1 * 60 = 6 frames.
    for (auto c : { Case { 1000.0, 0.0, 1.0 / 60.0, 1.0 }, Case { 1008.0, 1000.0, 0.008, 0.48 },
                    Case { 3000.0, 1000.0, 0.1, 6.0 }, Case { 1000.2, 1000.0, 0.001, 0.06 } })
    {
        EXPECT_NEAR (updateFrameDelta (c.now, c.last), c.delta, 1e-12) << c.now << " after " << c.last;
        EXPECT_NEAR (frameDelta(), c.delta, 1e-12);
        EXPECT_NEAR (frameDeltaScale(), c.scale, 1e-9);
    }
}

TEST (FramePacing, FixedModeAlwaysGivesOneSixtiethAndScaleOne)
{
    setFixedFrameRate (1);
    EXPECT_EQ (fixedFrameRate(), 1);
    EXPECT_DOUBLE_EQ (updateFrameDelta (5000.0, 1000.0), 1.0 / 60.0);
    EXPECT_EQ (frameDeltaScale(), 1.0);
    updateFrameDelta (1001.0, 1000.0);
    EXPECT_EQ (frameDeltaScale(), 1.0);
    setFixedFrameRate (0);
}

TEST (FrameCounters, EveryFramesFiresOncePerMultipleAndAfterFramesOnce)
{
    setFixedFrameRate (1); // step of exactly 1
    double counter = 0;
    std::vector<int> fired;
    for (int call = 1; call <= 180; ++call)
        if (everyFrames (counter, 60))
            fired.push_back (call);
    EXPECT_EQ (fired, (std::vector<int> { 60, 120, 180 }));

    double once = 0;
    int firedAt = 0, count = 0;
    for (int call = 1; call <= 100; ++call)
        if (afterFrames (once, 30))
        {
            firedAt = call;
            ++count;
        }
    EXPECT_EQ (firedAt, 30);
    EXPECT_EQ (count, 1);

    // A single step larger than n fires once.
    setFixedFrameRate (0);
    updateFrameDelta (2000.0, 1000.0); // 6 frames (clamped)
    double big = 0;
    int hits = 0;
    for (int i = 0; i < 1; ++i)
        hits += everyFrames (big, 2) ? 1 : 0;
    EXPECT_EQ (hits, 1);
    // The counter keeps the whole step: it passed 2, 4 and 6 at once, yet that was one hit.
    EXPECT_DOUBLE_EQ (big, 6.0);
}
