/*
 * Checks the functions that turn a chord into label texts and place those texts, without building
 * a widget. A table of chords goes through identifyChord into chordLabelTexts, which returns the
 * symbol, the numeral and the alternates for a mode, a naming scheme and a key. The other tests
 * cover the geometry: shrinking a font to a width, the bounds of a justified text and the rows for
 * alternates. Those that measure text load the embedded fonts first, because their expected widths
 * come from the same font.
 */
#include "widgets/music/ChordLabelText.h"

#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "theory/ChordIdentify.h"

#include <gtest/gtest.h>

namespace
{
// Symbol and numeral are expected in every mode, whichever of them the mode shows; only the
// alternates depend on it. The key counts semitones up from C, and -1 stands for no key.
struct LabelCase
{
    std::vector<int> notes;
    int mode, scheme, key;
    juce::String symbol, numeral;
    std::vector<juce::String> alternates;
};

class ChordLabelTable : public ::testing::TestWithParam<LabelCase> {};

TEST_P (ChordLabelTable, TextsFollowModeSchemeAndKey)
{
    const auto c = GetParam();
    const auto texts = chordLabelTexts (identifyChord (c.notes), c.notes, c.mode, c.scheme, c.key);
    EXPECT_EQ (texts.symbol, c.symbol);
    EXPECT_EQ (texts.numeral, c.numeral);
    juce::StringArray expected;
    for (const auto& a : c.alternates)
        expected.add (a);
    EXPECT_EQ (texts.alternates, expected) << texts.alternates.joinIntoString ("|");
}

// Numerals count from the key's tonic: with key 8, Ab, the root Db lies five semitones higher and
// gives IV. A bass note other than the root is added to both texts, so G under C gives C/G and
// I/V.
INSTANTIATE_TEST_SUITE_P (
    Modes, ChordLabelTable,
    ::testing::Values (
        LabelCase { { 60, 64, 67 }, 0, 0, 0, "C", "I", {} },
        LabelCase { { 60, 64, 67 }, 1, 0, 7, "C", "IV", {} },           // in G major C is the fourth degree
        LabelCase { { 60, 64, 67 }, 1, 0, -1, "C", "I", {} },           // no key: relative to C major
        LabelCase { { 60, 64, 67 }, 2, 1, 0, "Do", "I", {} },           // French solfege
        LabelCase { { 60, 64, 67, 70 }, 0, 0, 0, "C7", "I7", {} },
        LabelCase { { 55, 60, 64 }, 0, 0, 0, "C/G", "I/V", {} },
        LabelCase { { 61, 65, 68 }, 0, 0, 8, "Db", "IV", {} },          // spelled with flats in Ab major
        LabelCase { { 60, 64, 67, 69 }, 3, 0, 0, "C6", "I6", { "Am7/C" } },
        LabelCase { { 60, 64, 67, 69 }, 0, 0, 0, "C6", "I6", {} },      // alternates only in mode 3
        LabelCase { { 60 }, 3, 0, 0, "", "", {} },                      // one note: no chord
        LabelCase { {}, 2, 0, 0, "", "", {} }));

TEST (ChordLabelText, ModeNamesInOrder)
{
    // The position in this list is the mode number, so a changed order would give saved modes
    // another meaning.
    EXPECT_EQ (chordLabelModeNames(), (juce::StringArray { "Chord symbol", "Roman numeral", "Both", "Symbol + alternates" }));
}

TEST (ChordLabelText, FitNeverEnlargesAndShrinksToTheWidth)
{
    loadEmbeddedFonts();
    const auto font = uiFont (20.0f, 600);
    const juce::String text ("Cmaj7#11/G");
    // The width is measured at the wanted size of 80, so it marks the exact limit at which
    // shrinking has to begin.
    const float natural = font.withHeight (80.0f).getStringWidthFloat (text);

    EXPECT_FLOAT_EQ (fitFontSize (font, text, 80.0f, natural + 10.0f), 80.0f);
    // Text width grows in step with font height, so half the width gives about half the size, 40.
    const float fitted = fitFontSize (font, text, 80.0f, natural / 2.0f);
    EXPECT_NEAR (fitted, 40.0f, 0.01f);
    EXPECT_LE (font.withHeight (fitted).getStringWidthFloat (text), natural / 2.0f + 0.5f);
    // The result stays between 0.1 and 10000, even for a wanted size of zero or when the width
    // sets no limit.
    EXPECT_FLOAT_EQ (fitFontSize (font, text, 0.0f, 100.0f), 0.1f);
    EXPECT_FLOAT_EQ (fitFontSize (font, text, 50000.0f, 1.0e9f), 10000.0f);
}

TEST (ChordLabelText, TextBoundsFollowJustification)
{
    loadEmbeddedFonts();
    const auto font = uiFont (30.0f, 400);
    const juce::Rectangle<int> area (0, 0, 200, 100);
    const auto centred = textBounds (font, "--", area, juce::Justification::centred);
    const int w = (int) std::ceil (font.getStringWidthFloat ("--"));
    EXPECT_EQ (centred.getWidth(), w);
    EXPECT_EQ (centred.getHeight(), 30);
    EXPECT_EQ (centred.getX(), (200 - w) / 2);
    // The height is that of the font, so centring leaves (100 - 30) / 2 = 35 above the text.
    EXPECT_EQ (centred.getY(), 35);
    EXPECT_EQ (textBounds (font, "--", area, juce::Justification::centredBottom).getBottom(), 100);
    EXPECT_EQ (textBounds (font, "--", area, juce::Justification::centredTop).getY(), 0);
    // An empty text still gets a width of one pixel, so its bounds do not collapse.
    EXPECT_EQ (textBounds (font, "", area, juce::Justification::centred).getWidth(), 1);
}

TEST (ChordLabelText, AlternateRowsShareTheSpaceBelowTheSymbol)
{
    // The symbol ends at 52, which leaves 48 pixels, or 16 for each of three rows; the third
    // starts at 52 + 2 * 16 = 84.
    const auto rows = alternateRowBounds (200, 100, 52, 3);
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0], juce::Rectangle<int> (0, 52, 200, 16));
    EXPECT_EQ (rows[2], juce::Rectangle<int> (0, 84, 200, 16));

    const auto single = alternateRowBounds (200, 100, 52, 0); // "(no other reading)"
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0].getHeight(), 48);

    // Less room than rows: one pixel each while there is height left, then empty rows.
    const auto crowded = alternateRowBounds (200, 54, 52, 4);
    // Two pixels for four rows would round down to 0 each, so a row gets at least one pixel until
    // both are used up.
    EXPECT_EQ (crowded[0].getHeight(), 1);
    EXPECT_EQ (crowded[1].getHeight(), 1);
    EXPECT_EQ (crowded[2].getHeight(), 0);
}
} // namespace
