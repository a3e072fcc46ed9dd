/*
 * Checks how a colour field turns coloured rectangles and segments into one glow colour per point,
 * and how it is handed to a Bloom. Sources are added first; the field is then queried at points,
 * hashed or applied, and applying installs or clears the Bloom's colour function depending on
 * whether the sources differ in colour. Expected values are worked out from the blend formula, so
 * a change to the falloff, the source cap or the hash packing shows up here.
 */
#include "fx/Bloom.h"
#include "fx/GlowColourField.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (GlowColourField, ColoursThatDifferOnlyInAlphaAreOneColour)
{
    GlowColourField field (20.0f);
    field.addRect ({ 0.0f, 0.0f, 10.0f, 10.0f }, 0xFF336699);
    field.addRect ({ 20.0f, 0.0f, 10.0f, 10.0f }, 0x40336699);
    EXPECT_FALSE (field.isMultiColour());
    EXPECT_EQ (field.firstColour(), 0x00336699u);

    Bloom bloom (Bloom::Cell);
    // A function is installed beforehand so that applying a one-colour field has something to
    // remove; on a fresh Bloom the check below would prove little.
    bloom.setColourFunction ([] (juce::Point<float>) { return juce::Colours::red; }, 7);
    field.applyTo (bloom);
    EXPECT_FALSE (bloom.hasColourFunction());

    // One step of blue (0x99 to 0x98) already makes a second colour, so the comparison is exact
    // apart from alpha.
    field.addRect ({ 40.0f, 0.0f, 10.0f, 10.0f }, 0xFF336698);
    EXPECT_TRUE (field.isMultiColour());
    field.applyTo (bloom);
    EXPECT_TRUE (bloom.hasColourFunction());
}

TEST (GlowColourField, NearestSourceHasWeightOneAndOthersFadeExponentially)
{
    const float radius = 40.0f;
    GlowColourField field (radius);
    field.addRect ({ 0.0f, 0.0f, 10.0f, 10.0f }, 0xFFFF0000);
    field.addRect ({ 30.0f, 0.0f, 10.0f, 10.0f }, 0xFF0000FF);

    // At (5, 5): red at distance 0, blue at 25.
    const double w = std::exp (-25.0 / (0.15 * radius));
    // w is exp (-25 / 6), about 0.0155, so red comes to about 251 and blue to about 4 once the
    // weights are divided by their sum.
    const auto c = field.colourAt ({ 5.0f, 5.0f });
    EXPECT_NEAR (c.getRed(), 255.0 / (1.0 + w), 1.0);
    EXPECT_NEAR (c.getBlue(), 255.0 * w / (1.0 + w), 1.0);
    EXPECT_EQ (c.getAlpha(), 255);

    // Half way both weigh the same.
    const auto middle = field.colourAt ({ 20.0f, 5.0f });
    EXPECT_NEAR (middle.getRed(), 128, 1);
    EXPECT_NEAR (middle.getBlue(), 128, 1);

    // A field without a radius takes the nearest colour.
    GlowColourField hard (0.0f);
    hard.addRect ({ 0.0f, 0.0f, 10.0f, 10.0f }, 0xFFFF0000);
    hard.addRect ({ 30.0f, 0.0f, 10.0f, 10.0f }, 0xFF0000FF);
    // This point is 8 px from red's edge at 10 and 12 px from blue's edge at 30; at x = 22 the
    // distances swap. The falloff length, 0.15 x radius, is zero here, so the exponential cannot
    // decide.
    EXPECT_EQ (hard.colourAt ({ 18.0f, 5.0f }).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (hard.colourAt ({ 22.0f, 5.0f }).getARGB(), 0xFF0000FFu);
}

TEST (GlowColourField, OnlySixtyFourSourcesBlendButAllAreHashed)
{
    GlowColourField field (10.0f);
    for (int i = 0; i < 64; ++i)
        field.addRect ({ (float) i * 20.0f, 0.0f, 10.0f, 10.0f }, i % 2 == 0 ? 0xFFFF0000 : 0xFF00FF00);

    const auto before = field.colourAt ({ 2000.0f, 5.0f });
    const auto hashBefore = field.hash();

    // This rectangle contains the probe point, while the nearest earlier one ends at 1270, 730 px
    // away. Blended, it would turn the point blue.
    field.addRect ({ 1990.0f, 0.0f, 20.0f, 10.0f }, 0xFF0000FF);
    EXPECT_NE (field.hash(), hashBefore);
    EXPECT_EQ (field.colourAt ({ 2000.0f, 5.0f }), before) << "the 65th source is not blended";
}

TEST (GlowColourField, ZeroLengthSegmentIsADiscOfItsWidth)
{
    GlowColourField field (10.0f);
    // With both ends on one point there is no length to mix the colours along, and the first
    // colour is expected.
    field.addSegment ({ 50.0f, 50.0f }, { 50.0f, 50.0f }, 0xFFFF0000, 0xFF0000FF, 6.0f);
    field.addRect ({ 100.0f, 50.0f, 10.0f, 10.0f }, 0xFF00FF00);

    // Within 6 px of the point the segment is touched (distance 0): red dominates.
    const auto inside = field.colourAt ({ 55.0f, 50.0f });
    EXPECT_GT (inside.getRed(), 250);
    EXPECT_LT (inside.getBlue(), 5);

    // A long segment blends its two colours along its length.
    GlowColourField line (10.0f);
    line.addSegment ({ 0.0f, 0.0f }, { 100.0f, 0.0f }, 0xFFFF0000, 0xFF0000FF, 1.0f);
    const auto middle = line.colourAt ({ 50.0f, 0.0f });
    EXPECT_NEAR (middle.getRed(), 128, 2);
    EXPECT_NEAR (middle.getBlue(), 128, 2);
}

TEST (GlowColourField, HashFollowsColourAndPositionAtEighthPixels)
{
    auto hashOf = [] (float x, juce::uint32 colour)
    {
        GlowColourField f (10.0f);
        f.addRect ({ x, 5.0f, 10.0f, 10.0f }, colour);
        return f.hash();
    };
    EXPECT_EQ (hashOf (1.0f, 0xFF112233), hashOf (1.0f, 0xFF112233));
    EXPECT_EQ (hashOf (1.0f, 0xFF112233), hashOf (1.0f, 0x80112233)) << "alpha is not hashed";
    EXPECT_NE (hashOf (1.0f, 0xFF112233), hashOf (1.0f, 0xFF112234));
    // Positions are hashed in eighths: 1.0 gives 8 and 1.125 gives 9, while 1.02 gives 8.16, which
    // lands on 8 again.
    EXPECT_NE (hashOf (1.0f, 0xFF112233), hashOf (1.125f, 0xFF112233));
    EXPECT_EQ (hashOf (1.0f, 0xFF112233), hashOf (1.02f, 0xFF112233));
}

TEST (GlowColourField, InstalledFunctionOutlivesTheField)
{
    Bloom bloom (Bloom::Cell);
    bloom.setArea ({ 0, 0, 60, 30 }, 0);
    {
        GlowColourField field (20.0f);
        field.addRect ({ 5.0f, 10.0f, 10.0f, 10.0f }, 0xFFFF0000);
        field.addRect ({ 45.0f, 10.0f, 10.0f, 10.0f }, 0xFF0000FF);
        // The field is destroyed right after this, before the draw, so the installed function must
        // not refer back to it.
        field.applyTo (bloom);
    }

    juce::Path cells;
    cells.addRectangle (5.0f, 10.0f, 10.0f, 10.0f);
    cells.addRectangle (45.0f, 10.0f, 10.0f, 10.0f);
    juce::Image image (juce::Image::ARGB, 60, 30, true);
    juce::Graphics g (image);
    bloom.drawGlow (g, cells, juce::Colours::white, 12.0f, 1.0f);
    // The white passed to drawGlow would give equal red and blue, so more red just above the left
    // cell shows that the field's colour was used.
    EXPECT_GT (image.getPixelAt (10, 8).getRed(), image.getPixelAt (10, 8).getBlue());
}
} // namespace

// Points pack through 32-bit two's complement, so negative coordinates stay in their half.
TEST (GlowColourField, HashPacksNegativePointsWithoutSignExtension)
{
    GlowColourField field (10.0f);
    field.addRect ({ -1.0f, -2.0f, 3.0f, 1.5f }, 0xFF102030);
    juce::uint64 h = 0x14650fb0739d0383ull;
    // The words are the colour without alpha, then the top left and bottom right corners in
    // eighths, x in the upper half. (-1, -2) gives -8 and -16; the far corner (2, -0.5) gives 16
    // and -4. A sign-extended y would fill the upper half with ones and wipe out x.
    for (juce::uint64 v : { (juce::uint64) 0x102030u, 0xFFFFFFF8FFFFFFF0ull, 0x00000010FFFFFFFCull })
        h = (h ^ v) * 0x100000001b3ull;
    EXPECT_EQ (field.hash(), h);
}
