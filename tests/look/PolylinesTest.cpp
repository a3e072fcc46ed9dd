#include "look/Polylines.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
TEST (Polylines, SamplesALineAtWholePixels)
{
    std::vector<float> out;
    samplePolyline ({ { 0, 0 }, { 10, 10 } }, 0.0f, 10, out);
    ASSERT_EQ (out.size(), 11u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_FLOAT_EQ (out[(size_t) i], (float) i);

    // Half-pixel start, and past both ends the end values hold.
    samplePolyline ({ { 2, 4 }, { 4, 8 }, { 6, 0 } }, 0.5f, 7, out);
    const std::vector<float> expected { 4, 4, 5, 7, 6, 2, 0, 0 };
    ASSERT_EQ (out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_FLOAT_EQ (out[i], expected[i]) << "x = " << 0.5f + (float) i;
}

TEST (Polylines, DegenerateInputs)
{
    std::vector<float> out { 9, 9, 9 };
    samplePolyline ({ { 3, 7 } }, -5.0f, 10, out);
    ASSERT_EQ (out.size(), 11u);
    for (float v : out)
        EXPECT_FLOAT_EQ (v, 7.0f);

    samplePolyline ({}, 0.0f, 4, out);
    EXPECT_EQ (out, std::vector<float> (5, 0.0f));

    samplePolyline ({ { 0, 1 }, { 1, 2 } }, 0.0f, -1, out);
    EXPECT_TRUE (out.empty());

    // Two points at the same x: a vertical step does not divide by zero.
    samplePolyline ({ { 0, 0 }, { 2, 0 }, { 2, 10 }, { 4, 10 } }, 0.0f, 4, out);
    for (float v : out)
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_FLOAT_EQ (out[0], 0);
    EXPECT_FLOAT_EQ (out[4], 10);
}

TEST (Polylines, SmoothingKeepsStraightLinesAndEnds)
{
    std::vector<float> out;
    sampleSmoothPolyline ({ { 0, 0 }, { 5, 5 }, { 10, 10 }, { 20, 20 } }, 0.0f, 20, out);
    ASSERT_EQ (out.size(), 21u);
    for (int i = 0; i <= 20; ++i)
        EXPECT_NEAR (out[(size_t) i], (float) i, 1e-4f);

    // A zigzag is rounded: the corner is cut but the ends and the range stay.
    const std::vector<PolylinePoint> zigzag { { 0, 0 }, { 10, 10 }, { 20, 0 }, { 30, 10 } };
    sampleSmoothPolyline (zigzag, 0.0f, 30, out);
    EXPECT_FLOAT_EQ (out.front(), 0.0f);
    EXPECT_FLOAT_EQ (out.back(), 10.0f);
    EXPECT_LT (out[10], 10.0f);
    EXPECT_GT (out[10], 4.0f);
    for (float v : out)
    {
        EXPECT_GE (v, -1e-4f);
        EXPECT_LE (v, 10.0f + 1e-4f);
    }

    // Fewer than three points are sampled as they are.
    std::vector<float> plain;
    sampleSmoothPolyline ({ { 0, 0 }, { 4, 8 } }, 0.0f, 4, out);
    samplePolyline ({ { 0, 0 }, { 4, 8 } }, 0.0f, 4, plain);
    EXPECT_EQ (out, plain);
}

TEST (Polylines, EnvelopeOfASteepSegmentFillsTheColumnsItCrosses)
{
    std::vector<float> mins, maxs;
    columnEnvelope ({ { 0.5f, 0 }, { 2.5f, 20 } }, 0.0f, 3, mins, maxs);
    ASSERT_EQ (mins.size(), 3u);
    EXPECT_FLOAT_EQ (mins[0], 0);
    EXPECT_FLOAT_EQ (maxs[0], 5);
    EXPECT_FLOAT_EQ (mins[1], 5);
    EXPECT_FLOAT_EQ (maxs[1], 15);
    EXPECT_FLOAT_EQ (mins[2], 15);
    EXPECT_FLOAT_EQ (maxs[2], 20);
}

TEST (Polylines, EnvelopeCollectsManyPointsPerColumn)
{
    std::vector<float> mins, maxs;
    columnEnvelope ({ { 10.1f, 3 }, { 10.4f, -2 }, { 10.8f, 7 }, { 11.2f, 1 } }, 10.0f, 2, mins, maxs);
    EXPECT_FLOAT_EQ (mins[0], -2);
    EXPECT_FLOAT_EQ (maxs[0], 7);
    // Column 1 gets the last point and the boundary value at x = 11 (between 7 and 1).
    EXPECT_FLOAT_EQ (mins[1], 1);
    EXPECT_NEAR (maxs[1], 4.0f, 1e-4f);
}

TEST (Polylines, EnvelopeLeavesUnreachedColumnsAtTheirStartValues)
{
    std::vector<float> mins, maxs;
    columnEnvelope ({ { 50, 3 } }, 0.0f, 4, mins, maxs);
    ASSERT_EQ (mins.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (mins[i], FLT_MAX);
        EXPECT_EQ (maxs[i], -FLT_MAX);
    }

    columnEnvelope ({ { 0, 0 }, { 1, 1 } }, 0.0f, -3, mins, maxs);
    EXPECT_TRUE (mins.empty());
    EXPECT_TRUE (maxs.empty());

    // A segment spanning a huge range only touches the columns that exist.
    columnEnvelope ({ { -1.0e9f, 0 }, { 1.0e9f, 0 } }, 0.0f, 3, mins, maxs);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (mins[i], 0);
        EXPECT_FLOAT_EQ (maxs[i], 0);
    }

    // Non-finite points are ignored.
    columnEnvelope ({ { 0.5f, std::nanf ("") }, { 1.5f, 4 } }, 0.0f, 2, mins, maxs);
    EXPECT_EQ (mins[0], FLT_MAX);
    EXPECT_FLOAT_EQ (mins[1], 4);
}
} // namespace
