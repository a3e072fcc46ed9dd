/*
 * Checks the quads that the add functions append to a MeterQuadList, mostly by comparing whole
 * lists, with coordinates to float precision and colour and kind exactly. Where exact quads would
 * be tedious to state, the lists are integrated instead: the total of area, coverage and alpha has
 * to equal the length or area that was asked for. The last test passes lists on to paintMeterQuads
 * and adds up the alpha of the pixels that come out. Colours are ARGB words with alpha in the top
 * byte, which is where partial coverage ends up.
 */
#include "look/MeterQuads.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Fully opaque, so the top byte of a resulting colour is the coverage itself on a scale of 0 to
// 255.
constexpr juce::uint32 red = 0xFFFF0000;

// Both x values come before both y values, so a brace row reads left, right, top, bottom, colour,
// kind.
struct QuadShape
{
    float x0, x1, y0, y1;
    juce::uint32 colour;
    int kind;
};

void expectQuads (const MeterQuadList& list, const std::vector<QuadShape>& expected)
{
    // A fatal check, since the loop indexes both containers by the same i. It leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ (list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE ("quad " + std::to_string (i));
        EXPECT_FLOAT_EQ (list[i].x0, expected[i].x0);
        EXPECT_FLOAT_EQ (list[i].x1, expected[i].x1);
        EXPECT_FLOAT_EQ (list[i].y0, expected[i].y0);
        EXPECT_FLOAT_EQ (list[i].y1, expected[i].y1);
        EXPECT_EQ (list[i].colour, expected[i].colour);
        EXPECT_EQ (list[i].kind, expected[i].kind);
    }
}

// Ink a list lays down: area x coverage x alpha, with ramps averaging half coverage.
double coverageIntegral (const MeterQuadList& list)
{
    double sum = 0.0;
    for (const auto& q : list)
    {
        const double area = (double) (q.x1 - q.x0) * (double) (q.y1 - q.y0);
        // Any kind other than meterQuadFull counts as a ramp, whichever way it runs: a linear rise
        // from 0 to 1 averages one half.
        const double coverage = q.kind == meterQuadFull ? 1.0 : 0.5;
        sum += area * coverage * (double) (q.colour >> 24) / 255.0;
    }
    return sum;
}

TEST (MeterQuads, ScaleAlphaRoundsHalvesToEven)
{
    EXPECT_EQ (scaleAlpha (0xFF123456, 0.5f), 0x80123456u);   // 127.5 -> 128
    EXPECT_EQ (scaleAlpha (0xFD123456, 0.5f), 0x7E123456u);   // 126.5 -> 126
    EXPECT_EQ (scaleAlpha (0x80123456, 2.0f), 0xFF123456u);   // 256 -> clamped
    // Zero, negative and NaN factors all end at alpha 0, while the lower 24 colour bits stay as
    // they were.
    EXPECT_EQ (scaleAlpha (0xFF123456, 0.0f), 0x00123456u);
    EXPECT_EQ (scaleAlpha (0xFF123456, -1.0f), 0x00123456u);
    EXPECT_EQ (scaleAlpha (0xFF123456, std::nanf ("")), 0x00123456u);
    EXPECT_EQ (scaleAlpha (0x40123456, 1.0f), 0x40123456u);
}

TEST (MeterQuads, AddQuadSkipsEmptySpans)
{
    MeterQuadList list;
    // Equal y values and then y0 greater than y1: neither may add a quad, so the list is still
    // empty when the third call adds the only one.
    addQuad (list, 0, 1, 5, 5, red, meterQuadFull);
    addQuad (list, 0, 1, 6, 5, red, meterQuadFull);
    EXPECT_TRUE (list.empty());
    addQuad (list, 0, 1, 5, 6, red, meterQuadRampDown);
    expectQuads (list, { { 0, 1, 5, 6, red, meterQuadRampDown } });
}

TEST (MeterQuads, ColumnLongerThanAPixelGetsTwoRampsAndABody)
{
    MeterQuadList list;
    // Each ramp is one pixel long and centred on an end, 10 and 20. The ink is 0.5 + 9 + 0.5 = 10,
    // the column's length.
    addQuadColumn (list, 3, 4, 10, 20, red);
    expectQuads (list, { { 3, 4, 9.5f, 10.5f, red, meterQuadRampUp },
                         { 3, 4, 10.5f, 19.5f, red, meterQuadFull },
                         { 3, 4, 19.5f, 20.5f, red, meterQuadRampDown } });

    // Exactly one pixel: the body is empty and left out.
    list.clear();
    addQuadColumn (list, 3, 4, 10, 11, red);
    expectQuads (list, { { 3, 4, 9.5f, 10.5f, red, meterQuadRampUp },
                         { 3, 4, 10.5f, 11.5f, red, meterQuadRampDown } });
}

TEST (MeterQuads, ShortColumnCarriesItsLengthInAlpha)
{
    MeterQuadList list;
    // Length 0.25 gives two ramps of 0.25 and a body of 0.75, an area of 0.125 + 0.75 + 0.125 = 1.
    // The shape always lays down one pixel, so the length has to sit in the alpha: 255 x 0.25 =
    // 63.75, rounded to 64.
    addQuadColumn (list, 3, 4, 10, 10.25f, red);
    const auto quarter = scaleAlpha (red, 0.25f);
    EXPECT_EQ (quarter >> 24, 64u);
    expectQuads (list, { { 3, 4, 9.5f, 9.75f, quarter, meterQuadRampUp },
                         { 3, 4, 9.75f, 10.5f, quarter, meterQuadFull },
                         { 3, 4, 10.5f, 10.75f, quarter, meterQuadRampDown } });
}

TEST (MeterQuads, ColumnsAndBarsLayDownTheirLength)
{
    // The tops fall at different places within a pixel, and the lengths lie on both sides of the
    // one-pixel limit where the shape changes.
    for (float top : { 10.0f, 10.3f, 10.5f, 10.9f })
        for (float length : { 0.1f, 0.5f, 0.99f, 1.0f, 1.7f, 12.25f })
        {
            SCOPED_TRACE ("top " + std::to_string (top) + " length " + std::to_string (length));
            MeterQuadList column, bar;
            addQuadColumn (column, 0, 1, top, top + length, red);
            addQuadBar (bar, 0, 1, top, top + length, red);
            // Alpha is stored in whole steps of 1/255, hence the tolerance.
            EXPECT_NEAR (coverageIntegral (column), length, 0.5 / 255.0 + 1e-5);
            // A bar of at least a pixel has one ramp of ink 0.5 and a body that starts half a
            // pixel below the top, so the sum is again the length. The 1e-5 leaves room for float
            // rounding.
            EXPECT_NEAR (coverageIntegral (bar), length, 0.5 / 255.0 + 1e-5);
        }
}

TEST (MeterQuads, NothingForEmptyOrInvertedShapes)
{
    // The list is never cleared between the calls, so one stray quad from any of them fails the
    // check at the end.
    MeterQuadList list;
    addQuadColumn (list, 0, 1, 10, 10, red);
    addQuadColumn (list, 0, 1, 10, 9, red);
    addQuadColumn (list, 1, 1, 10, 20, red);
    addQuadBar (list, 0, 1, 10, 10, red);
    addQuadBar (list, 2, 1, 10, 20, red);
    // The two tops are 10 and 12 and the bottom is 10, so no part of the range lies above the
    // bottom.
    addQuadBarRange (list, 0, 1, 10, 12, 10, red);
    addQuadRect (list, 5, 5, 0, 10, red);
    addQuadRect (list, 5, 5, 10, -1, red);
    addQuadSegment (list, 1, 1, 0, 10, 1, red);
    EXPECT_TRUE (list.empty());
}

TEST (MeterQuads, BarHasASmoothTopAndAHardBottom)
{
    MeterQuadList list;
    // The ramp is centred on the top, 10.25, and the body then ends exactly at 30 with no ramp
    // below it.
    addQuadBar (list, 0, 2, 10.25f, 30, red);
    expectQuads (list, { { 0, 2, 9.75f, 10.75f, red, meterQuadRampUp },
                         { 0, 2, 10.75f, 30, red, meterQuadFull } });

    list.clear();
    addQuadBar (list, 0, 2, 29.5f, 30, red);
    EXPECT_EQ (list.size(), 3u) << "shorter than a pixel: a column";
}

TEST (MeterQuads, BarRangeRampsAcrossTheRangeOfTheTop)
{
    MeterQuadList list;
    // The tops come in falling order, 14 then 10, and have to be sorted. The ramp runs from half a
    // pixel above the higher to half a pixel below the lower. Its ink, 2.5, and the body's 15.5
    // make 18, the height of a bar with its top at the mean, 12.
    addQuadBarRange (list, 0, 1, 14, 10, 30, red);
    expectQuads (list, { { 0, 1, 9.5f, 14.5f, red, meterQuadRampUp },
                         { 0, 1, 14.5f, 30, red, meterQuadFull } });

    list.clear();
    addQuadBarRange (list, 0, 1, 10, 10, 30, red);
    expectQuads (list, { { 0, 1, 9.5f, 10.5f, red, meterQuadRampUp },
                         { 0, 1, 10.5f, 30, red, meterQuadFull } });

    // The range reaching the bottom: one ramp down to the bottom and no body.
    list.clear();
    // The ramp would end at 29.8 + 0.5 = 30.3, past the bottom, so it is cut at 30.
    addQuadBarRange (list, 0, 1, 10, 29.8f, 30, red);
    expectQuads (list, { { 0, 1, 9.5f, 30, red, meterQuadRampUp } });

    list.clear();
    addQuadBarRange (list, 0, 1, 29.75f, 29.75f, 30, red);
    EXPECT_EQ (list.size(), 3u) << "a flat top less than a pixel above the bottom is a short column";
    EXPECT_EQ (list[0].colour >> 24, 64u);
}

TEST (MeterQuads, RectSplitsPartlyCoveredColumns)
{
    MeterQuadList list;
    // The span 10.25 to 10.75 lies inside pixel column 10, so the quads take the whole column and
    // the width 0.5 goes into the alpha: 127.5 rounds to 128, or 0x80.
    addQuadRect (list, 10.25f, 0, 0.5f, 20, red);
    const auto half = 0x80FF0000u;
    expectQuads (list, { { 10, 11, -0.5f, 0.5f, half, meterQuadRampUp },
                         { 10, 11, 0.5f, 19.5f, half, meterQuadFull },
                         { 10, 11, 19.5f, 20.5f, half, meterQuadRampDown } });

    list.clear();
    // The span 10.5 to 12.5 half covers column 10, fills 11 and half covers 12. Each group has
    // three quads, so indices 0, 3 and 6 are the first of each group.
    addQuadRect (list, 10.5f, 0, 2, 20, red);
    ASSERT_EQ (list.size(), 9u);
    EXPECT_FLOAT_EQ (list[0].x0, 10);
    EXPECT_FLOAT_EQ (list[0].x1, 11);
    EXPECT_EQ (list[0].colour, half);
    EXPECT_FLOAT_EQ (list[3].x0, 11);
    EXPECT_FLOAT_EQ (list[3].x1, 12);
    EXPECT_EQ (list[3].colour, red);
    EXPECT_FLOAT_EQ (list[6].x0, 12);
    EXPECT_FLOAT_EQ (list[6].x1, 13);
    EXPECT_EQ (list[6].colour, half);

    // Whole-pixel sides: one column group only.
    list.clear();
    addQuadRect (list, 4, 2, 3, 5, red);
    expectQuads (list, { { 4, 7, 1.5f, 2.5f, red, meterQuadRampUp },
                         { 4, 7, 2.5f, 6.5f, red, meterQuadFull },
                         { 4, 7, 6.5f, 7.5f, red, meterQuadRampDown } });

    for (float x : { 0.1f, 3.3f, 7.75f })
        for (float w : { 0.2f, 1.0f, 2.6f, 9.5f })
        {
            list.clear();
            addQuadRect (list, x, 3.25f, w, 6.5f, red);
            // The tolerance allows one whole alpha step on each of the two partly covered edge
            // columns, over the height of 6.5.
            EXPECT_NEAR (coverageIntegral (list), (double) w * 6.5, 6.5 * 2.0 / 255.0) << x << " " << w;
        }
}

TEST (MeterQuads, SegmentOfAFlatThickLine)
{
    MeterQuadList list;
    // The arguments after the x pair are the y at each side and the thickness. Thickness 2 around
    // y 10 has its edges at 9 and 11, and the ramps are centred there.
    addQuadSegment (list, 0, 1, 10, 10, 2, red);
    expectQuads (list, { { 0, 1, 8.5f, 9.5f, red, meterQuadRampUp },
                         { 0, 1, 9.5f, 10.5f, red, meterQuadFull },
                         { 0, 1, 10.5f, 11.5f, red, meterQuadRampDown } });
    EXPECT_NEAR (coverageIntegral (list), 2.0, 1e-6);
}

TEST (MeterQuads, SegmentThinnerThanAPixelFoldsIntoAlpha)
{
    // A flat half-pixel line: the ramps meet in the middle at half alpha.
    MeterQuadList list;
    // With edges at 9.75 and 10.25 the one-pixel ramps would overlap between 9.75 and 10.25, so
    // both are cut at the centre, 10.
    addQuadSegment (list, 0, 1, 10, 10, 0.5f, red);
    expectQuads (list, { { 0, 1, 9.25f, 10, 0x80FF0000, meterQuadRampUp },
                         { 0, 1, 10, 10.75f, 0x80FF0000, meterQuadRampDown } });

    // A steep one-pixel line over ten rows.
    list.clear();
    addQuadSegment (list, 0, 1, 0, 10, 1, red);
    // Half the line's vertical extent. A slope of 10 stretches a thickness of 1 to sqrt (1 + 100)
    // = 10.05, so half is about 5.025.
    const float half = std::sqrt (101.0f) * 0.5f;
    const float m1 = 10.0f - half;
    const float v = m1 - (0.0f - half);
    // The line's upper edge reaches 4.975 at the right side and its lower edge starts at 5.025 on
    // the left. Only the 0.05 between them is covered across the full width.
    const float w0 = 2.0f * half - 10.0f;
    const float a = (1.0f - w0) * 0.5f;
    // Coverage of the pixel row centred on 5. Beyond the fully covered strip it falls by 1/v = 0.1
    // per pixel, so the a = 0.475 on either side averages 1 - a / (2v) = 0.976. The sum is 0.977,
    // and 255 times that is 249.2.
    const float w = w0 + (1.0f - a / (2.0f * v)) * 2.0f * a;
    const auto alpha = (juce::uint32) std::nearbyint (255.0f * w);
    EXPECT_EQ (alpha, 249u);
    expectQuads (list, { { 0, 1, -half - 0.5f, 5, (alpha << 24) | 0xFF0000u, meterQuadRampUp },
                         { 0, 1, 5, 10 + half + 0.5f, (alpha << 24) | 0xFF0000u, meterQuadRampDown } });
}

// Sum of alpha over an image, in pixels of full coverage.
double paintedCoverage (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha() / 255.0;
    return sum;
}

TEST (MeterQuads, PaintedQuadsCoverTheirArea)
{
    MeterQuadList list;
    addQuadRect (list, 10.5f, 5.25f, 2.0f, 10.0f, red);
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        // The inner scope ends the Graphics before the pixels are read.
        juce::Graphics g (image);
        paintMeterQuads (g, list);
    }
    // The rectangle is 2 x 10 = 20 pixels of ink; the tolerance of 4 percent is 0.8 of a pixel.
    EXPECT_NEAR (paintedCoverage (image), 20.0, 20.0 * 0.04);

    // A picture of meters, a trace and thin lines for a person to look at.
    juce::Image sheet (juce::Image::ARGB, 240, 120, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xFF0B0B0D));
        MeterQuadList quads;
        for (int i = 0; i < 12; ++i)
        {
            const float level = 10.0f + 90.0f * (0.5f + 0.5f * std::sin ((float) i * 0.7f));
            addQuadBar (quads, 6.0f + (float) i * 9.0f, 12.0f + (float) i * 9.0f, 110.0f - level, 110.0f, 0xFF3DDC8A);
        }
        for (int x = 120; x < 236; ++x)
        {
            const auto y = [] (int px) { return 60.0f + 40.0f * std::sin ((float) px * 0.09f); };
            // Each segment ends at the y where the next begins, so the 116 one-pixel pieces join
            // into one curve.
            addQuadSegment (quads, (float) x, (float) x + 1.0f, y (x), y (x + 1), 1.5f, 0xFFFF5B5B);
        }
        addQuadRect (quads, 120.5f, 100.25f, 60.0f, 0.4f, 0xFFEDEDF0);
        paintMeterQuads (g, quads);
    }
    harmolux::test::savePng (sheet, "look-meter-quads.png");
}
} // namespace
