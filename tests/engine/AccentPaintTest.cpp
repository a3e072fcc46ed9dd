/*
 * Pins down how an accent paint is read from text, written back as text and sampled for a colour.
 * Text goes in through AccentPaint::fromString together with a shared fallback paint, and the
 * tests then look at the stops, the representative colour and the text that toString gives back. A
 * paint with two or more usable stops is a gradient, one usable stop collapses to a solid, and
 * none returns the fallback. The later tests build on that reading step: mixing between stops, the
 * choice of the most vivid one, the hash of the text form and the stable sort.
 */
#include "engine/AccentPaint.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cctype>
#include <string>

namespace
{
// No readable input below spells this colour, so a result of 0xFF123456 can have come from the
// fallback alone.
const AccentPaint fallback = AccentPaint::solid (0xFF123456);

struct SolidCase
{
    // Must point to a zero-terminated string, never null: PrintTo walks it up to the terminator.
    const char* text;
    juce::uint32 expected;
};

// Shown in test names, so only letters, digits and underscores.
void PrintTo (const SolidCase& c, std::ostream* os)
{
    // The prefix keeps the name non-empty for empty text. For example, "#5b8cff" becomes
    // "text__5b8cff".
    std::string shown ("text_");
    // The cast to unsigned char matters because std::isalnum is undefined for negative values,
    // which a plain char may hold.
    for (const char* p = c.text; *p != 0; ++p)
        shown += std::isalnum ((unsigned char) *p) ? *p : '_';
    *os << shown;
}

class AccentPaintSolidText : public ::testing::TestWithParam<SolidCase> {};

TEST_P (AccentPaintSolidText, ReadsHexDigitsOrFallsBack)
{
    const auto& c = GetParam();
    const auto paint = AccentPaint::fromString (c.text, fallback);
    // Holds for the fallback cases too: unreadable text must give a solid with no stops left
    // behind.
    EXPECT_FALSE (paint.isGradient());
    EXPECT_TRUE (paint.stops.empty());
    EXPECT_EQ (paint.colour, c.expected) << "text '" << c.text << "'";
}

// Six digits get full alpha, eight carry their own, so "005b8cff" stays fully transparent instead
// of being made opaque. Surrounding blanks are ignored. "0x5b8cff" and "gg5b8cff" are eight
// characters long, so a check of the length alone would let them through; five and nine digits
// fail on length.
INSTANTIATE_TEST_SUITE_P (AccentPaint, AccentPaintSolidText,
                          ::testing::Values (SolidCase { "FF5B8CFF", 0xFF5B8CFF },
                                             SolidCase { "  ff5b8cff \t", 0xFF5B8CFF },
                                             SolidCase { "5b8cff", 0xFF5B8CFF },
                                             SolidCase { "5B8CFF", 0xFF5B8CFF },
                                             SolidCase { "005b8cff", 0x005B8CFF },
                                             SolidCase { "#5b8cff", 0xFF123456 },
                                             SolidCase { "0x5b8cff", 0xFF123456 },
                                             SolidCase { "5b8cf", 0xFF123456 },
                                             SolidCase { "ff5b8cff0", 0xFF123456 },
                                             SolidCase { "gg5b8cff", 0xFF123456 },
                                             SolidCase { "", 0xFF123456 },
                                             SolidCase { "   ", 0xFF123456 }));

TEST (AccentPaintText, SolidIsWrittenAsEightLowerCaseDigits)
{
    EXPECT_EQ (AccentPaint::solid (0xFFFF5B5B).toString(), "ffff5b5b");
    // Leading zeros must be kept, or the text would no longer have eight digits and could not be
    // read back.
    EXPECT_EQ (AccentPaint::solid (0x00000001).toString(), "00000001");
    EXPECT_EQ (hexColour (0x0A0B0C0D), "0a0b0c0d");
}

TEST (AccentPaintText, GradientWithBlanksReadsAndWritesBack)
{
    const auto paint = AccentPaint::fromString ("0:ff0000, 1:0000ff", fallback);
    ASSERT_EQ (paint.stops.size(), 2u);
    EXPECT_EQ (paint.stops[0], (GradientStop { 0.0f, 0xFFFF0000 }));
    EXPECT_EQ (paint.stops[1], (GradientStop { 1.0f, 0xFF0000FF }));
    // Red and blue both have a channel spread of 255, so this is a tie.
    EXPECT_EQ (paint.colour, 0xFFFF0000u) << "equal vividness: the first stop wins";
    // The written form is the full one: four decimals, explicit alpha and no blank after the
    // comma, whatever the input looked like.
    EXPECT_EQ (paint.toString(), "0.0000:ffff0000,1.0000:ff0000ff");
}

TEST (AccentPaintText, PositionsAreClampedAndSorted)
{
    // 1.5 is limited to 1 and -2 to 0, so the stop written second ends up first.
    const auto paint = AccentPaint::fromString ("1.5:ff0000,-2:00ff00", fallback);
    ASSERT_EQ (paint.stops.size(), 2u);
    EXPECT_EQ (paint.stops[0], (GradientStop { 0.0f, 0xFF00FF00 }));
    EXPECT_EQ (paint.stops[1], (GradientStop { 1.0f, 0xFFFF0000 }));
}

TEST (AccentPaintText, OneReadableStopIsSolidAndNoneIsTheFallback)
{
    // The position 0.5 is dropped: a single stop has nothing to blend with, and the result equals
    // a plain solid.
    EXPECT_EQ (AccentPaint::fromString ("0.5:ff0000", fallback), AccentPaint::solid (0xFFFF0000));
    // An unreadable colour costs just its own stop, not the whole text.
    EXPECT_EQ (AccentPaint::fromString ("0.5:ff0000,0.7:nothex", fallback), AccentPaint::solid (0xFFFF0000));

    // A colour with no position and a position with an unreadable colour: nothing usable.
    EXPECT_EQ (AccentPaint::fromString (":ff0000,0.5:zzzzzz", fallback), fallback);
    // Without a colon "ff0000" is not taken as a stop, although the same text on its own would
    // read as a solid.
    EXPECT_EQ (AccentPaint::fromString ("ff0000,0.5:zzzzzz", fallback), fallback);
    EXPECT_EQ (AccentPaint::fromString (",,:,", fallback), fallback);
}

// A bad position is treated more gently than a bad colour: the stop is kept at 0 instead of being
// dropped.
TEST (AccentPaintText, UnreadablePositionCountsAsZero)
{
    const auto paint = AccentPaint::fromString ("x:ff0000,1:00ff00", fallback);
    ASSERT_EQ (paint.stops.size(), 2u);
    EXPECT_EQ (paint.stops[0], (GradientStop { 0.0f, 0xFFFF0000 }));
    EXPECT_EQ (paint.stops[1], (GradientStop { 1.0f, 0xFF00FF00 }));
}

TEST (AccentPaintText, EightDigitStopsKeepAlphaAndRoundTrip)
{
    // Already in the form toString writes, with 0.3333 fitting four decimals, so the texts can be
    // compared exactly.
    const juce::String text ("0.0000:80ff0000,0.3333:ff00ff00,1.0000:ff0000ff");
    const auto paint = AccentPaint::fromString (text, fallback);
    ASSERT_EQ (paint.stops.size(), 3u);
    EXPECT_EQ (paint.stops[0].colour, 0x80FF0000u);
    EXPECT_EQ (paint.toString(), text);
    EXPECT_EQ (AccentPaint::fromString (paint.toString(), fallback), paint);
}

// Two stops at one position make a hard edge: the first colour holds up to and including 0.5, the
// second takes over beyond it. An unstable sort could swap the two sides.
TEST (AccentPaintColour, EqualPositionsKeepTheirOrder)
{
    const auto paint = AccentPaint::fromString ("0.5:ff0000,0.5:0000ff", fallback);
    ASSERT_EQ (paint.stops.size(), 2u);
    EXPECT_EQ (paint.stops[0].colour, 0xFFFF0000u);
    EXPECT_EQ (paint.colourAt (0.5f), 0xFFFF0000u);
    EXPECT_EQ (paint.colourAt (0.6f), 0xFF0000FFu);
    EXPECT_EQ (paint.colourAt (0.4f), 0xFFFF0000u);
}

TEST (AccentPaintColour, OutsideTheStopsTakesTheEndColours)
{
    const auto paint = AccentPaint::fromString ("0.2:ff0000,0.8:00ff00", fallback);
    EXPECT_EQ (paint.colourAt (-1.0f), 0xFFFF0000u);
    EXPECT_EQ (paint.colourAt (0.1f), 0xFFFF0000u);
    EXPECT_EQ (paint.colourAt (0.9f), 0xFF00FF00u);
    EXPECT_EQ (paint.colourAt (2.0f), 0xFF00FF00u);
}

TEST (AccentPaintColour, BetweenStopsMixesLikeTheColourClass)
{
    const auto paint = AccentPaint::fromString ("0:ff5b8cff,0.5:ffb45bff,1:ffff5ba8", fallback);
    // 0.25 lies half way between the stops at 0 and 0.5, hence the proportion 0.5.
    const auto expected = juce::Colour (0xFF5B8CFF).interpolatedWith (juce::Colour (0xFFB45BFF), 0.5f).getARGB();
    EXPECT_EQ (paint.colourAt (0.25f), expected);

    // Mixing is premultiplied: half way to a transparent colour keeps the opaque colour's hue.
    const auto fade = AccentPaint::fromString ("0:ffff0000,1:000000ff", fallback);
    const auto mid = juce::Colour (fade.colourAt (0.5f));
    // Half of 255 is 127.5, so rounding either way is accepted.
    EXPECT_NEAR (mid.getAlpha(), 128, 1);
    EXPECT_EQ (mid.getRed(), 255);
    // Mixing the channels without alpha would bring in about half of the second stop's blue,
    // although that stop is invisible.
    EXPECT_EQ (mid.getBlue(), 0);
}

TEST (AccentPaintColour, SolidPaintIsTheSameEverywhere)
{
    const auto paint = AccentPaint::solid (0xFF5B8CFF);
    EXPECT_EQ (paint.colourAt (0.0f), 0xFF5B8CFFu);
    EXPECT_EQ (paint.colourAt (0.7f), 0xFF5B8CFFu);
    EXPECT_EQ (paint.dominantColour(), 0xFF5B8CFFu);
}

TEST (AccentPaintColour, DominantIsTheMostVividStop)
{
    // Saturation x brightness: FFEAB308 (EA - 08) beats the red, the blues and the violet.
    const auto spectrum = AccentPaint::fromString ("0:ffff5b5b,0.25:ffeab308,0.5:ff3ddc8a,0.75:ff5b8cff,1:ffb45bff", fallback);
    // The channel spreads are 164, 226, 159, 164 and 164, so the second stop wins clearly.
    EXPECT_EQ (spectrum.dominantColour(), 0xFFEAB308u);
    EXPECT_EQ (spectrum.colour, 0xFFEAB308u);

    // The grey is brighter but has a spread of 0, while 402020 has 0x40 - 0x20 = 32. Brightness
    // alone does not win, nor does coming first.
    const auto greyThenColour = AccentPaint::fromString ("0:ff808080,1:ff402020", fallback);
    EXPECT_EQ (greyThenColour.colour, 0xFF402020u);

    const auto blackAndWhite = AccentPaint::fromString ("0:ff000000,1:ffffffff", fallback);
    EXPECT_EQ (blackAndWhite.colour, 0xFF000000u) << "both have no saturation: the first wins";
}

TEST (AccentPaintHash, IsFnv1aOfTheTextForm)
{
    // A fixed value, so a change to either the hash or the text form shows up here.
    EXPECT_EQ (gradientStopHash (AccentPaint::solid (0xFFFF5B5B)), 0x7210DA51u);

    const auto a = AccentPaint::fromString ("0:ff0000,1:0000ff", fallback);
    // Differs from the first paint in the last blue digit alone.
    const auto b = AccentPaint::fromString ("0:ff0000,1:0000fe", fallback);
    EXPECT_NE (gradientStopHash (a), gradientStopHash (b));
    EXPECT_EQ (gradientStopHash (a), gradientStopHash (AccentPaint::fromString (a.toString(), fallback)));
}

TEST (AccentPaintStops, SortIsStableAndClamps)
{
    // The colours are just tags numbering the input order, which makes stability visible: 2 must
    // stay before 6, and 1 before 3.
    std::vector<GradientStop> stops { { 0.7f, 1 }, { 0.2f, 2 }, { 0.7f, 3 }, { 5.0f, 4 }, { -1.0f, 5 }, { 0.2f, 6 } };
    sortGradientStops (stops);
    const std::vector<GradientStop> expected { { 0.0f, 5 }, { 0.2f, 2 }, { 0.2f, 6 }, { 0.7f, 1 }, { 0.7f, 3 }, { 1.0f, 4 } };
    EXPECT_EQ (stops, expected);
}
} // namespace
