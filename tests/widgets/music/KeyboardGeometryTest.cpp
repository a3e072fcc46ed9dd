/*
 * Pins down the numbers behind drawing a keyboard: where keys start and end, how black keys lean,
 * how a bend is shared between two neighbouring keys, and which colour a key gets. Apart from one
 * test that builds two real keyboards, the checks call functions with plain values, so the
 * expected results can be worked out by hand. Whole-pixel key edges are compared exactly, while
 * hues and saturations get a small tolerance. The colour tests go from the choice of mode through
 * the lit shade to the sustained tint and the label on the key.
 */
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardGeometry.h"
#include "widgets/music/KeyboardStyle.h"
#include "widgets/music/VorlaKeyboardComponent.h"

#include "look/ColourMaps.h"

#include <gtest/gtest.h>

namespace
{
// The expected start and end are in pixels from the left edge of note 0, so note 60, with 35 white
// keys before it, starts at 35 * 16 = 560.
struct KeyRangeCase
{
    int note;
    float keyWidth, blackWidth;
    float start, end;
};

class KeyRangeTest : public ::testing::TestWithParam<KeyRangeCase>
{
};

TEST_P (KeyRangeTest, BothEndsRoundToWholePixels)
{
    const auto c = GetParam();
    const auto r = keyRangeFor (c.note, c.keyWidth, c.blackWidth);
    EXPECT_EQ (r.getStart(), c.start);
    EXPECT_EQ (r.getEnd(), c.end);
}

INSTANTIATE_TEST_SUITE_P (KeyboardKeys, KeyRangeTest,
                          ::testing::Values (KeyRangeCase { 61, 16.0f, 0.7f, 569.0f, 580.0f },  // 569.28 .. 580.48
                                             KeyRangeCase { 60, 16.0f, 0.7f, 560.0f, 576.0f },
                                             KeyRangeCase { 66, 16.0f, 0.7f, 616.0f, 627.0f },  // F#: 616.16 .. 627.36
                                             KeyRangeCase { 70, 16.0f, 0.7f, 653.0f, 664.0f },  // A#: 652.64 .. 663.84
                                             KeyRangeCase { 61, 16.0f, 0.6f, 570.0f, 580.0f },  // Grand: 570.24 .. 579.84
                                             KeyRangeCase { 2, 2.5f, 0.7f, 3.0f, 5.0f },        // a half goes away from zero
                                             KeyRangeCase { 0, 16.0f, 0.7f, 0.0f, 16.0f }));

TEST (KeyboardGeometry, GrandKeyboardMadeAfterAnotherStyleUsesItsOwnBlackOffsets)
{
    // The class library fixes its black-key offsets from whichever keyboard asks first; make
    // a keyboard of the library's own class at 0.7 ask first.
    juce::MidiKeyboardState state;
    juce::MidiKeyboardComponent plain (state, juce::KeyboardComponentBase::horizontalKeyboard);
    plain.setKeyWidth (16.0f);
    // With the range starting at note 0, x positions match those in the table of cases above.
    plain.setAvailableRange (0, 127);
    (void) plain.getRectangleForKey (61);

    VorlaKeyboardComponent grand (state, juce::KeyboardComponentBase::horizontalKeyboard);
    grand.setStyle (findKeyboardStyle ("Grand"));
    grand.setAvailableRange (0, 127);
    grand.setKeyWidth (16.0f);
    grand.setSize (2000, 100);
    const auto r = grand.getRectangleForKey (61);
    // Offsets left over from the 0.7 keyboard would start this key at 569.28, rounded to 569.
    // Grand's own 0.6 gives 570.24, so 570 shows that the right ones are in use.
    EXPECT_EQ (r.getX(), 570.0f);
    EXPECT_EQ (r.getRight(), 580.0f);
    EXPECT_FLOAT_EQ (r.getHeight(), 64.0f);
}

TEST (KeyboardGeometry, BlackKeysLeanAwayFromTheCentreInWholePixels)
{
    const juce::Rectangle<float> right (900.0f, 0.0f, 10.0f, 70.0f), left (90.0f, 0.0f, 10.0f, 70.0f),
        centre (495.0f, 0.0f, 10.0f, 70.0f);
    // The position runs from -1 at the left edge through 0 in the middle to 1 at the right. The
    // key's centre is at 905, so (905 - 500) / 500 = 0.81. A keyboard without width gives 0, where
    // the division would have no meaning.
    EXPECT_NEAR (keyPositionAcross (right, 1000.0f), 0.81f, 1e-5f);
    EXPECT_EQ (keyPositionAcross (right, 0.0f), 0.0f);
    // 0.81 x 0.26 x 10 = 2.106: beyond a tenth of the key it grows in whole pixels.
    EXPECT_FLOAT_EQ (blackKeySideOffset (right, 1000.0f, false), 2.0f);
    EXPECT_FLOAT_EQ (blackKeySideOffset (left, 1000.0f, false), -2.0f);
    EXPECT_FLOAT_EQ (blackKeySideOffset (centre, 1000.0f, false), 0.0f);

    // The face grows towards its own side and keeps its other edge: on the right it ends at 911
    // instead of 910, on the left it starts at 89 instead of 90 and still ends at 100. A key in
    // the middle is left as it is.
    EXPECT_EQ (blackKeyFaceRect (right, 1000.0f, false), juce::Rectangle<float> (900.0f, 0.0f, 11.0f, 70.0f));
    EXPECT_EQ (blackKeyFaceRect (left, 1000.0f, false), juce::Rectangle<float> (89.0f, 0.0f, 11.0f, 70.0f));
    EXPECT_EQ (blackKeyFaceRect (centre, 1000.0f, true), centre);
}

TEST (KeyboardGeometry, BandsLengthsAndEdgeWidths)
{
    EXPECT_EQ (neonTopBand (false, 100.0f, 20.0f), 0.0f);
    EXPECT_FLOAT_EQ (neonTopBand (true, 100.0f, 20.0f), 11.0f);
    EXPECT_FLOAT_EQ (neonTopBand (true, 100.0f, 10.0f), 7.0f);
    EXPECT_FLOAT_EQ (blackKeyLength (0.7f, 100.0f, 0.0f), 70.0f);
    EXPECT_FLOAT_EQ (blackKeyLength (0.7f, 100.0f, 10.0f), 56.0f); // keys span 10..90: a band above and below
    EXPECT_FLOAT_EQ (usableKeyLength (10.0f, 8.0f), 2.0f); // never shorter than two pixels

    for (const auto& [kw, e] : { std::pair<float, int> { 5.0f, 1 }, { 16.0f, 1 }, { 50.0f, 2 }, { 100.0f, 3 } })
        EXPECT_EQ (keyEdgeWidth (kw), e) << kw;
}

TEST (KeyboardGeometry, RangePositionAndGlideTargets)
{
    // A range of one note has no length to divide by, so its position is defined as the middle.
    // Notes below the range are held at 0.
    EXPECT_EQ (rangePositionOf (60, 60, 60), 0.5f);
    EXPECT_EQ (rangePositionOf (21, 21, 108), 0.0f);
    EXPECT_EQ (rangePositionOf (10, 21, 108), 0.0f);
    EXPECT_EQ (rangePositionOf (108, 21, 108), 1.0f);

    // The fraction is how far the bend has gone towards the next key up. The two keys share the
    // wash in that proportion: 0.75 gives alpha 86 and 0.25 gives 29.
    auto t = glideTarget (60, 0.25f, 21, 108);
    EXPECT_EQ (t.key, 60);
    EXPECT_FLOAT_EQ (t.fraction, 0.25f);
    EXPECT_EQ (glideWashAlpha (1.0f - t.fraction), 86);
    EXPECT_EQ (glideWashAlpha (t.fraction), 29);

    // A downward bend is counted from the key below, so the fraction stays positive: 60 - 0.25 =
    // 59 + 0.75.
    t = glideTarget (60, -0.25f, 21, 108);
    EXPECT_EQ (t.key, 59);
    EXPECT_FLOAT_EQ (t.fraction, 0.75f);

    t = glideTarget (108, 1.0f, 21, 108); // bent above the top: stays on the highest key
    EXPECT_EQ (t.key, 108);
    EXPECT_EQ (t.fraction, 0.0f);
}

// The probes sit 0.1 px inside the corners. With a radius of 3 the lower left arc has its centre
// at (13, 27), and (10.1, 29.9) is about 4.1 away from it, so it falls outside.
TEST (KeyboardGeometry, RoundedBottomRectKeepsTheTopCornersSquare)
{
    juce::Path rounded;
    addRoundedBottomRect (rounded, 10.0f, 0.0f, 10.0f, 30.0f, 3.0f);
    EXPECT_TRUE (rounded.contains (10.1f, 0.1f));
    EXPECT_TRUE (rounded.contains (19.9f, 0.1f));
    EXPECT_FALSE (rounded.contains (10.1f, 29.9f));
    EXPECT_FALSE (rounded.contains (19.9f, 29.9f));
    EXPECT_TRUE (rounded.contains (15.0f, 29.9f));

    juce::Path plain; // a corner of half a pixel or less is no corner at all
    addRoundedBottomRect (plain, 10.0f, 0.0f, 10.0f, 30.0f, 0.5f);
    // A real arc of 0.5 would leave this point out, as it is about 0.57 from the arc's centre;
    // being inside shows that the corner is square.
    EXPECT_TRUE (plain.contains (10.1f, 29.9f));
}

//==============================================================================
TEST (KeyColours, RainbowRunsRoundTheCircleOfFifthsFromTheTonic)
{
    // The tonic has hue 0.6667 and a step of a fifth adds 1/12. G is one step on, at 0.75; F is
    // eleven steps on, which wraps round to 0.5833.
    EXPECT_NEAR (fifthsRainbowColour (0, 0, 0.95f, 1.0f, 1.0f).getHue(), 0.6667f, 0.003f);
    EXPECT_NEAR (fifthsRainbowColour (7, 0, 0.95f, 1.0f, 1.0f).getHue(), 0.75f, 0.003f);
    EXPECT_NEAR (fifthsRainbowColour (5, 0, 0.95f, 1.0f, 1.0f).getHue(), 0.5833f, 0.003f);
    EXPECT_NEAR (fifthsRainbowColour (7, 7, 0.95f, 1.0f, 1.0f).getHue(), 0.6667f, 0.003f); // G major: G is blue
}

TEST (KeyColours, ModesPickTheirSource)
{
    // Mode -1 means that none was chosen, and the flag then decides between accent and rainbow. An
    // explicit mode wins over the flag.
    EXPECT_EQ (effectiveKeyColourMode (-1, false), keyColourAccent);
    EXPECT_EQ (effectiveKeyColourMode (-1, true), keyColourRainbow);
    EXPECT_EQ (effectiveKeyColourMode (5, true), 5);

    const auto accent = AccentPaint::fromStops ({ { 0.0f, 0xFFFF0000 }, { 1.0f, 0xFF0000FF } });
    // Colour maps by place on the circle of fifths: C at 0.45, G at 0.5, F (eleventh) at 1.
    EXPECT_EQ (keyColourByMode (2, 60, 0, accent, 0.3f).getARGB(), colourMapColour (0, 0.45f));
    // A step of a fifth adds 0.05 to the start of 0.45, so F, eleven steps on, reaches 0.45 + 0.55
    // = 1. The keyboard position of 0.3 plays no part in these modes.
    EXPECT_EQ (keyColourByMode (2, 67, 0, accent, 0.3f).getARGB(), colourMapColour (0, 0.5f));
    EXPECT_EQ (keyColourByMode (3, 65, 0, accent, 0.3f).getARGB(), colourMapColour (1, 1.0f));
    // Accent along the keyboard, at alpha 0xBB.
    const auto c = keyColourByMode (1, 60, 0, accent, 1.0f);
    // Position 1 takes the last accent stop, blue.
    EXPECT_EQ (c.getARGB(), 0xBB0000FFu);
}

TEST (KeyColours, LitAndSustainedColours)
{
    const juce::Colour base (0xFF3366CC);
    EXPECT_EQ (litKeyColour (base, false, 1.0f).getAlpha(), 0xBB);
    // A base that is already fainter than 0xBB keeps its own alpha.
    EXPECT_EQ (litKeyColour (base.withAlpha ((juce::uint8) 0x40), true, 0.5f).getAlpha(), 0x40);
    EXPECT_NEAR (litKeyColour (base, true, 0.5f).getSaturation(), base.getSaturation() * 0.5f, 0.01f);

    const auto lit = litKeyColour (base, false, 1.0f);
    const auto sustained = sustainTintColour (lit, false);
    EXPECT_NEAR (sustained.getSaturation(), lit.getSaturation() * 0.5f, 0.01f);
    // Brightness rises by 15 % but stops at 1: 0.8 becomes 0.92, while 0.9 would reach 1.035 and
    // is capped.
    EXPECT_NEAR (sustained.getBrightness(), juce::jmin (1.0f, lit.getBrightness() * 1.15f), 0.01f);
    EXPECT_EQ (sustained.getAlpha(), 0xBB);
    EXPECT_NEAR (sustainTintColour (lit, true).getSaturation(), lit.getSaturation() * 0.26f, 0.01f);
}

TEST (KeyColours, LabelsContrastWithTheLitKeys)
{
    const juce::Colour white (0xFFDDDDE1), black (0xFF121215);
    juce::Array<juce::Colour> bright { juce::Colour (0xFFFFFF80), juce::Colour (0xFFB0FFB0) };
    juce::Array<juce::Colour> dark { juce::Colour (0xFF200040), juce::Colour (0xFF402000) };
    // The answer is pure black or pure white, not one of the two key shades passed in.
    EXPECT_EQ (contrastLabelColour (bright, white, black), 0xFF000000u);
    EXPECT_EQ (contrastLabelColour (dark, white, black), 0xFFFFFFFFu);
}

TEST (KeyboardStyles, SevenLooksAndLookupByExactName)
{
    const auto& styles = keyboardStyles();
    // Must stop the test on a mismatch, because the loop below uses the style index on an array of
    // seven names.
    ASSERT_EQ (styles.size(), 7u);
    const char* names[] = { "Console Light", "Mono", "Classic Ivory", "Graphite", "Flat Mono", "Neon", "Grand" };
    for (size_t i = 0; i < styles.size(); ++i)
        EXPECT_EQ (styles[i].name, juce::String (names[i]));
    EXPECT_EQ (keyboardStyleIndex ("Neon"), 5);
    EXPECT_EQ (findKeyboardStyle ("Neon").mode(), KeyboardRenderMode::Neon);
    // Lookup is case-sensitive, and a name that is not found falls back to index 0, the first
    // look.
    EXPECT_EQ (keyboardStyleIndex ("neon"), 0);
    EXPECT_EQ (findKeyboardStyle ("Grand").blackWidth, 0.6f);
}
} // namespace
