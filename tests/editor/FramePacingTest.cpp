/*
 * Works out a frame's length from two tick times in milliseconds: the gap in seconds, held between
 * 0.001 and 0.1, with a scale of 60 times that. The fixed-rate switch outlives a test, so both
 * tests set it first.
 */
#include "editor/FramePacing.h"

#include <gtest/gtest.h>

TEST (FramePacing, DeltaAndScaleFollowTheGapBetweenTicks)
{
    setFixedFrameRate (0);
    struct Case
    {
        double now, last, delta, scale;
    };
    // A last tick of 0 gives 1/60, not the 0.1 cap that a 1000 ms gap would otherwise reach.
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
