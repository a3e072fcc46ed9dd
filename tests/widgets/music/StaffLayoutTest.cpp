#include "widgets/music/StaffLayout.h"

#include <gtest/gtest.h>

namespace
{
TEST (StaffLayout, GrandStaffWithKeyLabelAt400By300)
{
    const auto m = computeStaffMetrics (400, 300, 0, true, 0);
    EXPECT_FLOAT_EQ (m.labelHeight, 22.72f);
    EXPECT_EQ (m.labelBand, 23);
    EXPECT_FLOAT_EQ (m.availH, 261.0f);
    EXPECT_FLOAT_EQ (m.staffTop, 31.0f);
    // The grand staff's 42 steps plus the 4 that hold its staves four spaces apart.
    EXPECT_FLOAT_EQ (m.range, 46.0f);
    EXPECT_NEAR (m.u, 261.0f / 46.0f, 1e-5f);
    EXPECT_FLOAT_EQ (m.topY, 31.0f);
    EXPECT_NEAR (m.y (38), 31.0f + 11.0f * m.u, 1e-3f); // the treble staff's top line, F5
    EXPECT_NEAR (m.y (26) - m.y (30), 8.0f * m.u, 1e-3f); // bass top line four spaces below
    EXPECT_FLOAT_EQ (m.availW, 384.0f);

    EXPECT_NEAR (m.xL, 2 * m.u + 8, 1e-4f);
    EXPECT_FLOAT_EQ (m.xR, 392.0f);
    EXPECT_NEAR (m.clefX, 3.5f * m.u + 8, 1e-4f);
    EXPECT_NEAR (m.keySignatureAccidentalX (2), 9.5f * m.u + 8 + 3.4f * m.u, 1e-4f);
    EXPECT_NEAR (m.chordX, 392.0f - 10.4f * m.u, 1e-4f);
    EXPECT_NEAR (m.lineThickness, 0.18f * m.u, 1e-5f);
    EXPECT_NEAR (m.accidentalColumnX (1), m.chordX - 5.6f * m.u, 1e-4f);
}

struct ScaleCase
{
    int w, h, clef;
    bool label;
    float u, topY;
};

class StaffScaleTable : public ::testing::TestWithParam<ScaleCase> {};

TEST_P (StaffScaleTable, StepUnitIsClampedAndTheBlockCentred)
{
    const auto c = GetParam();
    const auto m = computeStaffMetrics (c.w, c.h, c.clef, c.label, 0);
    EXPECT_NEAR (m.u, c.u, 1e-4f);
    EXPECT_NEAR (m.topY, c.topY, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Sizes, StaffScaleTable,
                          ::testing::Values (
                              // treble, 1000 px tall: u reaches its ceiling and the block is centred
                              ScaleCase { 600, 1000, 1, false, 13.0f, 8.0f + (984.0f - 13.0f * 28.0f) / 2.0f },
                              // 40 px tall: u at its floor, the staff overflows downwards from its top
                              ScaleCase { 600, 40, 1, false, 2.0f, 8.0f },
                              ScaleCase { 600, 40, 0, true, 2.0f, 26.0f },
                              ScaleCase { 600, 400, 0, false, 384.0f / 46.0f, 8.0f },
                              // bass and alto span 28 steps like the treble
                              ScaleCase { 300, 300, 2, false, 284.0f / 28.0f, 8.0f },
                              ScaleCase { 300, 200, 3, false, 184.0f / 28.0f, 8.0f }));

TEST (StaffLayout, ChordColumnMakesRoomForALongKeySignature)
{
    // A narrow staff: xR − 10.4u is left of the signature, so the chord follows the signature.
    const auto m = computeStaffMetrics (120, 300, 0, false, 7);
    EXPECT_NEAR (m.chordX, 9.5f * m.u + 8 + 1.7f * m.u * 7 + 3 * m.u, 1e-4f);
    EXPECT_FLOAT_EQ (computeStaffMetrics (10, 300, 0, false, 0).xR, 8.0f);
    EXPECT_FLOAT_EQ (computeStaffMetrics (40, 40, 0, false, 0).lineThickness, 1.0f);
}

TEST (StaffLayout, ClefLayoutsAndOutOfRangeClefs)
{
    EXPECT_EQ (clefLayout (0).staves.size(), 2u);
    EXPECT_EQ (clefLayout (0).topStep, 49);
    EXPECT_EQ (clefLayout (0).bottomStep, 7);
    EXPECT_EQ (clefLayout (2).topStep, 35);
    EXPECT_EQ (clefLayout (9).staves[0], &altoStaff());
    EXPECT_EQ (clefLayout (-3).staves[0], &trebleStaff());
    EXPECT_EQ (trebleStaff().clefGlyph, 0xE050);
    EXPECT_EQ (bassStaff().clefGlyph, 0xE062);
    EXPECT_EQ (altoStaff().clefGlyph, 0xE05C);
}

std::vector<int> stepsOf (const std::vector<StaffNote>& notes)
{
    std::vector<int> steps;
    for (const auto& n : notes)
        steps.push_back (n.step);
    return steps;
}

TEST (StaffLayout, CMajorTriadOnTheGrandStaff)
{
    const auto notes = buildStaffNotes ({ 67, 60, 64 }, keyAt (0));
    EXPECT_EQ (stepsOf (notes), (std::vector<int> { 28, 30, 32 }));
    for (const auto& n : notes)
        EXPECT_EQ (n.shownAccidental, -2);
    EXPECT_EQ (staffNoteShifts (notes), (std::vector<bool> { false, false, false }));
    EXPECT_EQ (assignAccidentalColumns (notes), (std::vector<int> { -1, -1, -1 }));

    // Middle C is two steps from both staves; the treble, listed first, wins.
    EXPECT_EQ (nearestStaffIndex (clefLayout (0), 28), 0);
    EXPECT_EQ (ledgerLineSteps (clefLayout (0), 28), (std::vector<int> { 28 }));
    EXPECT_TRUE (ledgerLineSteps (clefLayout (0), 30).empty());
    EXPECT_TRUE (ledgerLineSteps (clefLayout (0), 32).empty());
}

struct ShiftCase
{
    std::vector<int> notes;
    std::vector<bool> shifted;
};

class StaffShiftTable : public ::testing::TestWithParam<ShiftCase> {};

TEST_P (StaffShiftTable, SecondsAlternateFromTheBottomUp)
{
    const auto c = GetParam();
    EXPECT_EQ (staffNoteShifts (buildStaffNotes (c.notes, keyAt (0))), c.shifted);
}

INSTANTIATE_TEST_SUITE_P (Clusters, StaffShiftTable,
                          ::testing::Values (ShiftCase { { 60, 62 }, { false, true } },
                                             ShiftCase { { 60, 62, 64 }, { false, true, false } },
                                             ShiftCase { { 60, 62, 64, 65 }, { false, true, false, true } },
                                             ShiftCase { { 60, 64, 65 }, { false, false, true } },
                                             ShiftCase { { 60, 61 }, { false, true } },             // C and Db: steps 28 and 29
                                             ShiftCase { {}, {} }));

TEST (StaffLayout, TwoNotesOnOneStepShowBothAccidentals)
{
    // F4 and F#4 in G major: the signature covers F#, but the pair must tell itself apart.
    const auto notes = buildStaffNotes ({ 66, 65 }, keyAt (7));
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].step, 31);
    EXPECT_EQ (notes[1].step, 31);
    int natural = -1, sharp = -1;
    for (int i = 0; i < 2; ++i)
        (notes[(size_t) i].note == 65 ? natural : sharp) = i;
    EXPECT_EQ (notes[(size_t) natural].shownAccidental, 0);
    EXPECT_EQ (notes[(size_t) sharp].shownAccidental, 1);
    EXPECT_EQ (staffNoteShifts (notes), (std::vector<bool> { false, true }));

    // In C major the note 61 is D flat (step 29) and shares no step with C4.
    const auto cMajor = buildStaffNotes ({ 60, 61 }, keyAt (0));
    EXPECT_EQ (stepsOf (cMajor), (std::vector<int> { 28, 29 }));
    EXPECT_EQ (cMajor[0].shownAccidental, -2);
    EXPECT_EQ (cMajor[1].shownAccidental, -1);
}

TEST (StaffLayout, AccidentalColumnsStackFromTheTopDown)
{
    auto noteOn = [] (int step, int shown) { StaffNote n; n.step = step; n.shownAccidental = shown; return n; };

    EXPECT_EQ (assignAccidentalColumns ({ noteOn (31, 1), noteOn (33, 1), noteOn (35, -1) }),
               (std::vector<int> { 2, 1, 0 }));
    EXPECT_EQ (assignAccidentalColumns ({ noteOn (31, 1), noteOn (37, 0) }), (std::vector<int> { 0, 0 }));
    EXPECT_EQ (assignAccidentalColumns ({ noteOn (31, 1), noteOn (36, 0) }), (std::vector<int> { 1, 0 }));
    // Covered notes take no column and do not block one.
    EXPECT_EQ (assignAccidentalColumns ({ noteOn (31, 1), noteOn (33, -2), noteOn (37, 1) }),
               (std::vector<int> { 0, -1, 0 }));
    // A column is reused by the first sign a sixth below its last sign.
    EXPECT_EQ (assignAccidentalColumns ({ noteOn (20, 1), noteOn (26, 1), noteOn (29, 1), noteOn (32, 1) }),
               (std::vector<int> { 0, 0, 1, 0 }));
}

struct LedgerCase
{
    int clef, step;
    std::vector<int> lines;
};

class LedgerTable : public ::testing::TestWithParam<LedgerCase> {};

TEST_P (LedgerTable, LinesRunFromTheStaffToTheNote)
{
    const auto c = GetParam();
    EXPECT_EQ (ledgerLineSteps (clefLayout (c.clef), c.step), c.lines) << "clef " << c.clef << " step " << c.step;
}

INSTANTIATE_TEST_SUITE_P (Notes, LedgerTable,
                          ::testing::Values (LedgerCase { 0, 40, { 40 } },        // A5
                                             LedgerCase { 0, 41, { 40 } },        // B5
                                             LedgerCase { 0, 42, { 40, 42 } },    // C6
                                             LedgerCase { 0, 27, {} },           // B3: nearest the bass staff, in the space above it
                                             LedgerCase { 0, 16, { 16 } },        // E2 under the bass staff
                                             LedgerCase { 0, 13, { 16, 14 } },    // B1
                                             LedgerCase { 2, 28, { 28 } },        // middle C on a bass staff
                                             LedgerCase { 1, 28, { 28 } },
                                             LedgerCase { 1, 25, { 28, 26 } },
                                             LedgerCase { 3, 34, { 34 } },        // alto: above its top line 32
                                             LedgerCase { 3, 30, {} }));

TEST (StaffLayout, KeySignaturePositions)
{
    // F# major, six sharps, on the bass staff.
    EXPECT_EQ (keySignatureSteps (bassStaff(), keyAt (6).signature), (std::vector<int> { 24, 21, 25, 22, 19, 23 }));
    // Db major, five flats, on the treble staff.
    EXPECT_EQ (keySignatureSteps (trebleStaff(), keyAt (1).signature), (std::vector<int> { 34, 37, 33, 36, 32 }));
    EXPECT_EQ (keySignatureSteps (altoStaff(), 2), (std::vector<int> { 31, 28 }));
    EXPECT_TRUE (keySignatureSteps (trebleStaff(), 0).empty());
    EXPECT_EQ (keySignatureSteps (trebleStaff(), -9).size(), 7u);
}
} // namespace
