/*
 * Pins the colours the colour maps give for a position between 0 and 1: exact ARGB values at the
 * stops, even mixes between them, and the end colours beyond the range. The accent map is checked
 * against the current theme, accent paint and override instead of a fixed table. That state
 * outlives a single case, so the fixture puts it back around each one, and a case may change the
 * theme without undoing it. One case also saves the maps as a picture to look at.
 */
#include "look/ColourMaps.h"
#include "look/ColourOverride.h"
#include "engine/SavedGradients.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
class ColourMapTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        // An override left on would replace the accent that the cases read, so it is cleared
        // together with the theme.
        clearColourOverride();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    }
};

juce::String hex (juce::uint32 v)
{
    // Widening to 64 bits keeps a value with the top bit set positive. The padding restores
    // leading zeros, so 0x00000004 reads 00000004 and the strings compare digit for digit.
    return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 8).toUpperCase();
}

// Compares channel by channel, so the tolerance is a number of steps out of 255 in each channel,
// not a distance between whole colours.
void expectNear (juce::uint32 actual, juce::uint32 expected, int tolerance, const char* what)
{
    const juce::Colour a (actual), e (expected);
    EXPECT_NEAR (a.getAlpha(), e.getAlpha(), tolerance) << what << ": " << hex (actual) << " vs " << hex (expected);
    EXPECT_NEAR (a.getRed(), e.getRed(), tolerance) << what << ": " << hex (actual) << " vs " << hex (expected);
    EXPECT_NEAR (a.getGreen(), e.getGreen(), tolerance) << what << ": " << hex (actual) << " vs " << hex (expected);
    EXPECT_NEAR (a.getBlue(), e.getBlue(), tolerance) << what << ": " << hex (actual) << " vs " << hex (expected);
}

TEST_F (ColourMapTest, NamesInIndexOrder)
{
    EXPECT_EQ (colourMapNames(), juce::StringArray ({ "Accent", "Magma", "Viridis", "Ice", "Mono", "Neon" }));
}

TEST_F (ColourMapTest, StopMapsHitTheirStopsExactly)
{
    struct Case
    {
        int map;
        float x;
        juce::uint32 expected;
    };
    // Positions outside 0 to 1 are part of the contract: Magma at -3 gives its first stop and at 7
    // its last.
    const Case cases[] = {
        { colourMapMagma, 0.0f, 0xFF000004 },   { colourMapMagma, 0.25f, 0xFF50127B },
        { colourMapMagma, 0.5f, 0xFFB63679 },   { colourMapMagma, 1.0f, 0xFFFCFDBF },
        { colourMapMagma, -3.0f, 0xFF000004 },  { colourMapMagma, 7.0f, 0xFFFCFDBF },
        { colourMapViridis, 0.0f, 0xFF440154 }, { colourMapViridis, 0.75f, 0xFF5EC962 },
        { colourMapViridis, 1.0f, 0xFFFDE725 }, { colourMapIce, 0.0f, 0xFF000000 },
        { colourMapIce, 0.4f, 0xFF0C286E },     { colourMapIce, 0.7f, 0xFF208CDC },
        { colourMapIce, 1.0f, 0xFFE0F8FF },     { colourMapNeon, 0.0f, 0xFF26084C },
        { colourMapNeon, 0.3f, 0xFF801CA8 },    { colourMapNeon, 0.55f, 0xFFDB3098 },
        { colourMapNeon, 0.8f, 0xFFF93C48 },    { colourMapNeon, 1.0f, 0xFFFF8E3A },
        { colourMapMono, 0.0f, 0xFF000000 },    { colourMapMono, -1.0f, 0xFF000000 },
        { colourMapMono, 1.0f, 0xFFFFFFFF },    { colourMapMono, 2.0f, 0xFFFFFFFF },
    };
    // Comparing hex strings rather than integers makes a failure show the two colours in readable
    // form.
    for (const auto& c : cases)
        EXPECT_EQ (hex (colourMapColour (c.map, c.x)), hex (c.expected))
            << colourMapNames()[c.map] << " at " << c.x;
}

TEST_F (ColourMapTest, BetweenStopsIsAnEvenMix)
{
    // Half way between the Ice stops at 0.4 and 0.7.
    expectNear (colourMapColour (colourMapIce, 0.55f), 0xFF165AA5, 1, "Ice 0.55");

    // Half of 255 is 127.5, so either rounding is accepted, but the three channels must agree or
    // the grey would be tinted.
    const juce::Colour mid (colourMapColour (colourMapMono, 0.5f));
    EXPECT_NEAR (mid.getRed(), 128, 1);
    EXPECT_EQ (mid.getRed(), mid.getGreen());
    EXPECT_EQ (mid.getRed(), mid.getBlue());
    EXPECT_EQ (mid.getAlpha(), 255);

    // Every map value is opaque and ramps move monotonically in brightness for Mono.
    float last = -1.0f;
    // 21 samples in steps of 0.05, both ends included. Starting from -1 lets the first sample,
    // black with brightness 0, pass.
    for (int i = 0; i <= 20; ++i)
    {
        const juce::Colour c (colourMapColour (colourMapMono, (float) i / 20.0f));
        EXPECT_GE (c.getBrightness(), last);
        last = c.getBrightness();
        // Starts at 1 because map 0 is Accent, whose colours come from the theme and not from
        // fixed stops.
        for (int map = 1; map < numColourMaps; ++map)
            EXPECT_EQ (juce::Colour (colourMapColour (map, (float) i / 20.0f)).getAlpha(), 255);
    }
}

// The accent sits at 0.6, not in the middle. Position 0.3 is therefore half way from the track to
// the accent, which is why the mix below uses 0.5.
TEST_F (ColourMapTest, AccentHeatRunsFromTrackThroughAccentToWhite)
{
    EXPECT_EQ (hex (accentHeat (0.0f)), hex (themePalette().track));
    EXPECT_EQ (hex (accentHeat (-1.0f)), hex (themePalette().track));
    EXPECT_EQ (hex (accentHeat (0.6f)), "FFFF5B5B");
    EXPECT_EQ (hex (accentHeat (1.0f)), "FFFFFFFF");
    EXPECT_EQ (hex (accentHeat (4.0f)), "FFFFFFFF");
    expectNear (accentHeat (0.3f),
                juce::Colour (themePalette().track).interpolatedWith (juce::Colour (0xFFFF5B5B), 0.5f).getARGB(),
                0, "accent heat 0.3");

    // The start follows the theme and the 0.6 point follows the accent, so both must be looked up
    // again after a theme change.
    setTheme (1, AccentPaint::solid (0xFF3DDC8A));
    EXPECT_EQ (hex (accentHeat (0.0f)), "FFEDEDEF") << "the light theme's track";
    EXPECT_EQ (hex (accentHeat (0.6f)), "FF3DDC8A");
}

TEST_F (ColourMapTest, AccentHeatFollowsGradientsAndTheOverride)
{
    const auto sunset = builtInGradients()[0].toPaint();
    setTheme (0, sunset);
    // With a gradient as accent, the heat at 0.6 is the gradient's own colour at 0.6.
    EXPECT_EQ (hex (accentHeat (0.6f)), hex (sunset.colourAt (0.6f)));

    {
        // While the scope lives, its paint wins over the theme's gradient, both directly and
        // through the accent map. The check after the block shows that leaving the scope brings
        // the gradient back.
        ColourOverrideScope scope (true, 1.0f, AccentPaint::solid (0xFF5B8CFF));
        EXPECT_EQ (hex (accentHeat (0.6f)), "FF5B8CFF");
        EXPECT_EQ (hex (colourMapColour (colourMapAccent, 0.6f)), "FF5B8CFF");
    }
    EXPECT_EQ (hex (accentHeat (0.6f)), hex (sunset.colourAt (0.6f)));
}

TEST_F (ColourMapTest, UnknownIndexBehavesAsAccent)
{
    for (float x : { 0.0f, 0.2f, 0.6f, 0.9f, 1.0f })
    {
        // 6 is one past the last name and -1 is below the first, so both edges of the index range
        // are covered.
        EXPECT_EQ (colourMapColour (6, x), accentHeat (x));
        EXPECT_EQ (colourMapColour (-1, x), accentHeat (x));
        EXPECT_EQ (colourMapColour (colourMapAccent, x), accentHeat (x));
    }
}

TEST_F (ColourMapTest, RendersEveryMapAsAStrip)
{
    const int width = 512, rowHeight = 28;
    juce::Image image (juce::Image::ARGB, width, rowHeight * numColourMaps, true);
    // Each map takes a band of 28 rows with 24 painted; the other 4 stay transparent as a gap.
    // Dividing by width - 1 makes the last column exactly 1.0.
    for (int map = 0; map < numColourMaps; ++map)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < rowHeight - 4; ++y)
                image.setPixelAt (x, map * rowHeight + y, juce::Colour (colourMapColour (map, (float) x / (float) (width - 1))));
    harmolux::test::savePng (image, "look-colour-maps.png");
    // Row 28 is the first row of map 1, Magma, so its last pixel must be Magma's end colour.
    EXPECT_EQ (image.getPixelAt (width - 1, rowHeight).getARGB(), 0xFFFCFDBFu);
}
} // namespace
