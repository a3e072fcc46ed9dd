/*
 * Checks the calculations behind the circle of fifths without a component: where a pitch class
 * sits, how large nodes and ring are, which lit nodes are linked and whether names use sharps. A
 * pitch class becomes a ring position, the position an angle, and the angle with the ring radius a
 * node centre. Links are built from the sorted positions of the lit nodes, so they follow the ring
 * and not the order in which notes arrive.
 */
#include "widgets/music/CircleOfFifthsGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (CircleOfFifthsGeometry, PitchClassesSitInFifthsOrderClockwiseFromTheTop)
{
    // The table matches 7 * pc modulo 12: D# is 7 * 3 = 21, which leaves 9. Because 7 * 7 = 49
    // leaves 1, a second pass gives the pitch class back.
    const int positionOf[12] = { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 }; // C C# D D# E F F# G G# A A# B
    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (circlePosition (pc), positionOf[pc]) << "pc " << pc;
        EXPECT_EQ (circlePosition (circlePosition (pc)), pc) << "the formula is its own inverse";
    }
    // Input outside 0 to 11 wraps: -1 counts as 11, and 67 leaves 7, which sits at position 1.
    EXPECT_EQ (circlePosition (-1), circlePosition (11));
    EXPECT_EQ (circlePosition (67), 1);

    EXPECT_FLOAT_EQ (circleAngle (0), -juce::MathConstants<float>::halfPi);
    EXPECT_NEAR (circleAngle (3), 0.0f, 1e-6f);  // A at three o'clock
    EXPECT_NEAR (circleAngle (6), juce::MathConstants<float>::halfPi, 1e-6f); // F#/Gb at the bottom
}

struct GeometryCase
{
    float w, h;
    bool drawable;
    // Expected node, enlarged root and ring radii, compared only when drawable is true.
    float r, R, ring;
};

class CircleGeometryTable : public ::testing::TestWithParam<GeometryCase> {};

TEST_P (CircleGeometryTable, RadiiFollowTheSmallerSide)
{
    const auto c = GetParam();
    const auto g = circleGeometry (c.w, c.h);
    EXPECT_EQ (g.drawable, c.drawable);
    if (c.drawable)
    {
        EXPECT_NEAR (g.nodeRadius, c.r, 1e-3f);
        EXPECT_NEAR (g.rootRadius, c.R, 1e-3f);
        EXPECT_NEAR (g.ringRadius, c.ring, 1e-3f);
    }
}

// The drawable rows fit r = 0.068 of the smaller side, held within 9 to 56, R = 1.2 r and ring =
// half that side - R - 8. For 600 this gives 40.8, 48.96 and 300 - 48.96 - 8 = 243.04.
INSTANTIATE_TEST_SUITE_P (Sizes, CircleGeometryTable,
                          ::testing::Values (GeometryCase { 600, 600, true, 40.8f, 48.96f, 243.04f },
                                             GeometryCase { 100, 100, true, 9.0f, 10.8f, 31.2f },     // floor of r
                                             GeometryCase { 1200, 900, true, 56.0f, 67.2f, 374.8f },  // ceiling of r
                                             GeometryCase { 60, 60, true, 9.0f, 10.8f, 11.2f },
                                             GeometryCase { 59, 200, false, 0, 0, 0 },
                                             GeometryCase { 200, 59, false, 0, 0, 0 },
                                             GeometryCase { 0, 0, false, 0, 0, 0 }));

TEST (CircleOfFifthsGeometry, NodeCentresLieOnTheRing)
{
    const auto g = circleGeometry (600, 400);
    const auto top = g.centreOf (0);
    EXPECT_NEAR (top.x, 300.0f, 1e-3f);
    EXPECT_NEAR (top.y, 200.0f - g.ringRadius, 1e-3f);
    const auto right = g.centreOf (3);
    EXPECT_NEAR (right.x, 300.0f + g.ringRadius, 1e-3f);
    EXPECT_NEAR (right.y, 200.0f, 1e-3f);
    const auto g1 = g.centreOf (1); // G, clockwise of C
    EXPECT_GT (g1.x, top.x);
}

TEST (CircleOfFifthsGeometry, LinksJoinLitNodesInRingOrder)
{
    EXPECT_TRUE (closedChainPairs (litPositions ({ 4 })).empty());
    EXPECT_TRUE (closedChainPairs ({}).empty());

    // Two nodes give one pair, since closing the chain would repeat the same link backwards.
    const auto two = closedChainPairs (litPositions ({ 0, 7 }));
    ASSERT_EQ (two.size(), 1u);
    EXPECT_EQ (two[0], std::make_pair (0, 1));

    // C, E, G: positions 0 (C), 1 (G), 4 (E), closed back to C.
    EXPECT_EQ (litPositions ({ 4, 0, 7, 12 }), (std::vector<int> { 0, 1, 4 }));
    const auto triangle = closedChainPairs (litPositions ({ 0, 4, 7 }));
    EXPECT_EQ (triangle, (std::vector<std::pair<int, int>> { { 0, 1 }, { 1, 4 }, { 4, 0 } }));

    EXPECT_EQ (pitchClassesInRingOrder ({ 0, 4, 7 }), (std::vector<int> { 0, 7, 4 }));
    // Their positions are 7, 10 and 11, hence the order 1, 10, 5; the repeated 5 is dropped.
    EXPECT_EQ (pitchClassesInRingOrder ({ 5, 10, 1, 5 }), (std::vector<int> { 1, 10, 5 }));
}

struct AccidentalCase
{
    // accidentals is -1 to follow the key, 0 for flats and 1 for sharps. keyIndex holds the major
    // keys at 0 to 11 and the minor ones from 12, so 21 is 12 + 9, A minor.
    int accidentals, keyIndex;
    bool sharps;
};

class CircleAccidentalTable : public ::testing::TestWithParam<AccidentalCase> {};

TEST_P (CircleAccidentalTable, FollowsTheKeyOnlyWhenAsked)
{
    const auto c = GetParam();
    EXPECT_EQ (circleUsesSharps (c.accidentals, c.keyIndex), c.sharps)
        << "accidentals " << c.accidentals << " key " << c.keyIndex;
}

INSTANTIATE_TEST_SUITE_P (Keys, CircleAccidentalTable,
                          ::testing::Values (AccidentalCase { -1, 0, false },  // C major
                                             AccidentalCase { -1, 21, false }, // A minor
                                             AccidentalCase { -1, 7, true },   // G major
                                             AccidentalCase { -1, 5, false },  // F major
                                             AccidentalCase { -1, 3, false },  // Eb major
                                             AccidentalCase { -1, 13, true },  // C# minor
                                             AccidentalCase { -1, 99, true },  // clamped to B minor
                                             AccidentalCase { -1, -5, false }, // clamped to C major
                                             AccidentalCase { 0, 7, false },
                                             AccidentalCase { 1, 0, true }));

TEST (CircleOfFifthsGeometry, AnEmptyKeyTableUsesFlats)
{
    // Key 7 gives sharps with the default table but flats with an empty one; an explicit 1 needs
    // no table.
    EXPECT_FALSE (circleUsesSharps (-1, 7, {}));
    EXPECT_TRUE (circleUsesSharps (1, 7, {}));
}
} // namespace
