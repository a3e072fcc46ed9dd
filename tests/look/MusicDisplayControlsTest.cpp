/*
 * Checks the controls that show notes and keys: a small keyboard, a row of note pills, a key badge
 * and a strip of twelve cells, along with the colour function brightenColour. Layout is read from
 * getters, and drawing is checked by taking a snapshot over a known background and probing single
 * pixels or counting those near a colour. The controls take their colours from the shared theme
 * palette when they draw, so a test can change the theme between two snapshots of the same
 * control. RepaintProbe shows whether a call asked for a repaint at all.
 */
#include "look/BrightenColour.h"
#include "look/ChromaticStrip.h"
#include "look/KeyBadge.h"
#include "look/LookTestSupport.h"
#include "look/MiniKeyboard.h"
#include "look/NotePill.h"
#include "look/TextMetrics.h"
#include "theory/NoteNames.h"

using namespace looktest;

namespace
{
// Adds nothing to LookTest; it only gives these tests a suite name of their own.
class MusicControlsTest : public LookTest
{
};

//==============================================================================
TEST_F (MusicControlsTest, MiniKeyboardChoosesItsOctavesFromTheNotes)
{
    MiniKeyboard keyboard;
    EXPECT_EQ (keyboard.getOctaveCount(), 1);

    struct Case { std::vector<int> notes; int octaves; };
    // The count is the highest note divided by 12, plus one, held between 1 and 6: 11 gives 1, 12
    // gives 2, and 100 would give 9 but is cut to 6. Negative notes do not count.
    const Case cases[] = { { { 0, 4, 7 }, 1 }, { { 0, 16 }, 2 }, { { 0, 100 }, 6 }, { { 11 }, 1 }, { { 12 }, 2 },
                           { { 71 }, 6 }, { { -1, -7 }, 1 } };
    for (const auto& c : cases)
    {
        keyboard.setNotes (c.notes);
        EXPECT_EQ (keyboard.getOctaveCount(), c.octaves) << "highest " << c.notes.back();
    }

    keyboard.setNotes ({ -1, 4, 4 });
    EXPECT_EQ (keyboard.getNotes(), std::set<int> { 4 });

    // A count set by hand wins over the notes, so note 100 no longer widens the keyboard.
    keyboard.setOctaveCount (3);
    keyboard.setNotes ({ 0, 100 });
    EXPECT_EQ (keyboard.getOctaveCount(), 3);
    keyboard.clearNotes();
    EXPECT_TRUE (keyboard.getNotes().empty());
}

TEST_F (MusicControlsTest, MiniKeyboardMarksKeysAndSkipsNotesBeyondItsRange)
{
    const auto& p = themePalette();
    const auto accent = juce::Colour (p.accent);
    const auto bg = juce::Colours::magenta;

    MiniKeyboard keyboard;
    // With 42 white keys of 10 pixels, C covers x 0 to 10 and D 10 to 20, while C# and D# are
    // centred on 10 and 20. Probes at y 50 are below the black keys, which end near 37.
    keyboard.setSize (420, 60); // six octaves of 7 white keys, e = 10
    keyboard.setNotes ({ 0, 1, 100 });
    ASSERT_EQ (keyboard.getOctaveCount(), 6);

    const auto image = snapshot (keyboard, bg);
    EXPECT_EQ (image.getPixelAt (4, 50), accent) << "C lit";
    EXPECT_EQ (image.getPixelAt (14, 50).getARGB(), 0xFFDDDDE1u) << "D unlit";
    EXPECT_EQ (image.getPixelAt (10, 10), accent) << "C# lit";
    EXPECT_EQ (image.getPixelAt (20, 10).getARGB(), 0xFF2C2C30u) << "D# unlit";
    // Only C and C# are lit, both at the left edge, so accent colour from x 40 on could only come
    // from note 100.
    EXPECT_EQ (pixelsNear (image, { 40, 0, 380, 60 }, accent, 4), 0) << "note 100 is beyond 6 octaves";
    EXPECT_EQ (image.getPixelAt (20, 45).getARGB(), 0xFFDDDDE1u) << "black keys are 0.62 of the height";

    // The key colours other than the accent are the same in the light theme.
    setTheme (1, AccentPaint::solid (0xFF3DDC8A));
    const auto light = snapshot (keyboard, bg);
    EXPECT_EQ (light.getPixelAt (14, 50).getARGB(), 0xFFDDDDE1u);
    EXPECT_EQ (light.getPixelAt (20, 10).getARGB(), 0xFF2C2C30u);
    EXPECT_EQ (light.getPixelAt (4, 50).getARGB(), 0xFF3DDC8Au);

    MiniKeyboard narrow;
    // Seven keys in 13 pixels get less than 2 pixels each. The keyboard then draws nothing, not
    // even the lit key.
    narrow.setSize (13, 40);
    narrow.setNotes ({ 0 });
    const auto nothing = snapshot (narrow, bg);
    EXPECT_EQ (pixelsDifferentFrom (nothing, nothing.getBounds(), bg, 0), 0);
}

TEST_F (MusicControlsTest, MiniKeyboardCutAtItsLastKeyEndsThereWithAWhiteKey)
{
    const auto bg = juce::Colours::magenta;
    struct Case
    {
        // Two full octaves have 14 white keys. Key 28 is the E of the third and adds C, D and E,
        // making 17; key 27, the D# below it, ends at the same E. A last key of -1 means no cut.
        int lastKey, whiteKeys;
    };
    // Three octaves; a black last key ends at the white key above it; past the octaves, all 21.
    for (auto c : { Case { -1, 21 }, Case { 28, 17 }, Case { 27, 17 }, Case { 24, 15 }, Case { 35, 21 }, Case { 50, 21 } })
    {
        MiniKeyboard keyboard;
        keyboard.setOctaveCount (3);
        keyboard.setLastKey (c.lastKey);
        EXPECT_EQ (keyboard.getWhiteKeyCount(), c.whiteKeys) << "last key " << c.lastKey;
        EXPECT_EQ (keyboard.getOctaveCount(), 3);
    }

    // Cut after E of the third octave (17 white keys of 10 px): D# there is drawn, F# is not, and
    // the last white key reaches the right edge.
    MiniKeyboard keyboard;
    keyboard.setOctaveCount (3);
    keyboard.setLastKey (28);
    keyboard.setSize (170, 60);
    // Note 26 is the D of the third octave, the 16th white key, at x 150 to 160.
    keyboard.setNotes ({ 0, 26 });
    const auto image = snapshot (keyboard, bg);
    const auto accent = juce::Colour (themePalette().accent);
    EXPECT_EQ (image.getPixelAt (155, 50), accent) << "D of the third octave lit";
    EXPECT_EQ (image.getPixelAt (160, 10).getARGB(), 0xFF2C2C30u) << "its D#";
    EXPECT_EQ (image.getPixelAt (165, 50).getARGB(), 0xFFDDDDE1u) << "E, the last key";
}

TEST_F (MusicControlsTest, MiniKeyboardRepaintsOnlyForANewSet)
{
    MiniKeyboard keyboard;
    keyboard.setSize (140, 40);
    RepaintProbe probe (keyboard);

    EXPECT_GT (probe.repaintsCausedBy ([&] { keyboard.setNotes ({ 0, 4, 7 }); }), 0);
    // The same notes in another order, plus a negative one that is dropped, make the same set, so
    // nothing is redrawn.
    EXPECT_EQ (probe.repaintsCausedBy ([&] { keyboard.setNotes ({ 7, 4, 0, -2 }); }), 0);
    EXPECT_GT (probe.repaintsCausedBy ([&] { keyboard.clearNotes(); }), 0);
    EXPECT_EQ (probe.repaintsCausedBy ([&] { keyboard.clearNotes(); }), 0);
}

//==============================================================================
TEST_F (MusicControlsTest, PillRowMetricsFollowTheRowHeight)
{
    NotePillRow row;
    struct Case { int height, width, gap; };
    // The width is 0.72 of the height but at least 24, and the gap is a fifth of the width: height
    // 40 gives 28.8, rounded to 29, and 5.8, rounded to 6. Heights 20 and 10 both end at the
    // minimum.
    for (const auto& c : { Case { 40, 29, 6 }, Case { 20, 24, 5 }, Case { 100, 72, 14 }, Case { 60, 43, 9 }, Case { 10, 24, 5 } })
    {
        const auto m = row.pillMetrics (c.height);
        EXPECT_EQ (m.width, c.width) << "height " << c.height;
        EXPECT_EQ (m.gap, c.gap) << "height " << c.height;
    }

    // A sizing text wider than the pill widens every pill.
    row.setSizingText ("Sol#");
    const auto font = monoFontFor ({}, 20.0f, 500);
    // The text needs its own width plus 0.9 of the font height as padding. The font here is half
    // the row height, 20 for 40.
    const int wide = juce::roundToInt (glyphRunWidth (font, "Sol#")) + juce::roundToInt (0.9f * font.getHeight());
    EXPECT_EQ (row.pillMetrics (40).width, juce::jmax (29, wide));
    EXPECT_EQ (row.pillMetrics (40).gap, juce::jmax (3, juce::roundToInt (0.2f * (float) juce::jmax (29, wide))));
}

TEST_F (MusicControlsTest, PillRowLaysOutAlignsAndSamplesTheGradient)
{
    NotePillRow row;
    row.setSize (300, 40);
    // The mask is shorter than the list of notes; pills beyond its end are unlit.
    row.setNotes ({ "C", "E", "G", "Bb", "D" }, { true, false, true });

    ASSERT_EQ (row.getNumPills(), 5);
    EXPECT_EQ (row.getTotalWidth(), 5 * 29 + 4 * 6);

    // Pill i of n sits at i / (n - 1), so the row runs over the whole accent gradient from 0 to 1.
    const float positions[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    const bool lit[] = { true, false, true, false, false };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (row.getPill (i)->getPosition(), positions[i]);
        EXPECT_EQ (row.getPill (i)->isLit(), lit[i]) << "pill " << i;
        EXPECT_EQ (row.getPill (i)->getBounds(), juce::Rectangle<int> (i * 35, 0, 29, 40));
    }

    // The free space is 300 - 169 = 131, and centring puts the first pill at 65. An alignment of 7
    // is cut to 2, which is flush right.
    row.setAlignment (1);
    EXPECT_EQ (row.getPill (0)->getX(), (300 - 169) / 2);
    row.setAlignment (7);
    EXPECT_EQ (row.getAlignment(), 2);
    EXPECT_EQ (row.getPill (4)->getRight(), 300);

    // Same content again: the same pill components stay.
    auto* first = row.getPill (0);
    row.setNotes ({ "C", "E", "G", "Bb", "D" }, { true, false, true });
    EXPECT_EQ (row.getPill (0), first);
    row.setNotes ({ "C", "E", "G", "Bb", "D" }, { true, false, true, false });
    EXPECT_EQ (row.getNumPills(), 5) << "a longer mask is new content";

    // A single pill takes the middle of the gradient, since i / (n - 1) would divide by zero.
    row.setNotes ({ "F#" }, {});
    EXPECT_FLOAT_EQ (row.getPill (0)->getPosition(), 0.5f);
    EXPECT_FALSE (row.getPill (0)->isLit());

    row.setNotes ({}, {});
    EXPECT_EQ (row.getTotalWidth(), 0);

    row.setFontName ("IBM Plex Sans");
    row.setNotes ({ "A", "B" }, { false, false });
    EXPECT_EQ (row.getPill (1)->getFontName(), "IBM Plex Sans");
}

TEST_F (MusicControlsTest, LitPillIsTintedWithTheAccentAtItsPosition)
{
    // Red at one end and blue at the other, so a wrong position shows as a wrong hue.
    setTheme (0, AccentPaint::fromStops ({ { 0.0f, 0xFFFF0000 }, { 1.0f, 0xFF0000FF } }));
    const auto bg = juce::Colour (themePalette().windowBackground);

    NotePill pill;
    pill.setSize (40, 30);
    // No text, so the pixel in the centre shows only the fill.
    pill.setNote ("", true);
    pill.setPosition (1.0f);
    auto image = snapshot (pill, bg);
    // A lit pill is a thin tint: the accent at its position with alpha 0x24, about 14 percent,
    // over the background.
    EXPECT_LE (colourDistance (image.getPixelAt (20, 15), over (bg, juce::Colour (0x240000FFu))), 2);

    pill.setNote ("", false);
    image = snapshot (pill, bg);
    EXPECT_EQ (image.getPixelAt (20, 15).getARGB(), themePalette().surface);
}

//==============================================================================
TEST_F (MusicControlsTest, NarrowKeyBadgeDrawsOnlyItsFrame)
{
    const auto bg = juce::Colours::black;
    KeyBadge badge;
    // Both start as true, so the false values below must have been written by the call.
    bool self = true, children = true;
    badge.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_EQ (badge.getKeyText(), "C");

    auto interiorInk = [&] (int width)
    {
        badge.setSize (width, 40);
        const auto image = snapshot (badge, bg);
        // Takes the fill colour from the pixel row just under the frame, then counts what differs
        // from it inside the frame. Zero means that no text was drawn.
        const auto fill = image.getPixelAt (width / 2, 2);
        return pixelsDifferentFrom (image, { 1, 1, width - 2, 38 }, fill, 6);
    };

    EXPECT_EQ (interiorInk (15), 0);
    EXPECT_GT (interiorInk (16 + 60), 20);

    // The larger padding moves the width up to which the badge stays empty from 15 to 23.
    badge.setLargePadding();
    EXPECT_EQ (interiorInk (23), 0);
    EXPECT_GT (interiorInk (24 + 60), 20);
}

TEST_F (MusicControlsTest, KeyBadgeShowsCaptionAndKeyInTheAccent)
{
    setThemeWithColour (0, 0xFF3DDC8A);
    KeyBadge badge;
    badge.setSize (200, 50);
    badge.setKeyText ("F#m");
    const auto image = snapshot (badge, juce::Colours::black);

    // Counts pixels near the accent instead of exact ones, as the edges of letters are blended.
    int accentish = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 8; x < 192; ++x)
            if (colourDistance (image.getPixelAt (x, y), juce::Colour (0xFF3DDC8Au)) < 40)
                ++accentish;
    EXPECT_GT (accentish, 60);
}

//==============================================================================
TEST_F (MusicControlsTest, StripGeometryWithAndWithoutGlow)
{
    ChromaticStrip strip;
    // 12 x 25 + 11 x 3 = 333, so the cells fall on whole pixels. Of the 100 pixels in height, 22
    // go to the labels and 14 to the glow margin, which leaves 64 for a cell.
    strip.setSize (333, 100); // cells 25 wide, step 28

    EXPECT_EQ (strip.labelHeight(), 22);
    EXPECT_EQ (strip.glowMargin(), 14);
    EXPECT_EQ (strip.cellBounds (0), juce::Rectangle<float> (0.0f, 14.0f, 25.0f, 64.0f));
    EXPECT_EQ (strip.cellBounds (11), juce::Rectangle<float> (308.0f, 14.0f, 25.0f, 64.0f));

    // Written straight into the shared palette. The geometry follows at once, with no new size
    // needed: the cells gain the 14 pixels of the margin.
    themePalette().glowEnabled = false;
    EXPECT_EQ (strip.glowMargin(), 0);
    EXPECT_EQ (strip.cellBounds (3), juce::Rectangle<float> (84.0f, 0.0f, 25.0f, 78.0f)) << "full height above the labels";

    // The label height is held between 12 and 40, and at height 400 the glow margin stops at 24.
    strip.setSize (333, 20);
    EXPECT_EQ (strip.labelHeight(), 12);
    strip.setSize (333, 400);
    EXPECT_EQ (strip.labelHeight(), 40);
    themePalette().glowEnabled = true;
    EXPECT_EQ (strip.glowMargin(), 24);
}

TEST_F (MusicControlsTest, StripLightsTheRootAndGlowsAroundLitCells)
{
    const auto& p = themePalette();
    const auto bg = juce::Colour (p.windowBackground);
    ChromaticStrip strip;
    strip.setSize (333, 100);
    // The root counts as lit even though the set of pitch classes is empty.
    strip.setPitchClasses (3, {});
    EXPECT_TRUE (strip.isLit (3));
    EXPECT_FALSE (strip.isLit (4));

    const auto image = snapshot (strip, bg);
    const auto cell3 = strip.cellBounds (3).toNearestInt();
    const auto cell9 = strip.cellBounds (9).toNearestInt();
    EXPECT_EQ (image.getPixelAt (cell3.getCentreX(), cell3.getCentreY()).getARGB(), p.accent) << "no glow on the cell";
    EXPECT_EQ (image.getPixelAt (cell9.getCentreX(), cell9.getCentreY()).getARGB(), p.surface);

    // Three pixels above a cell lies in the margin, where only glow can leave colour. Cell 9 is
    // too far from cell 3 for its glow to reach.
    const auto above3 = image.getPixelAt (cell3.getCentreX(), cell3.getY() - 3);
    const auto above9 = image.getPixelAt (cell9.getCentreX(), cell9.getY() - 3);
    EXPECT_GT (colourDistance (above3, bg), 10) << "glow in the margin above the lit cell";
    EXPECT_EQ (above9, bg);
    EXPECT_TRUE (strip.getBloom().getCachedImage().isValid());

    themePalette().glowEnabled = false;
    const auto flat = snapshot (strip, bg);
    // Without glow the cells start at the top edge, so y 2 is now inside the cell and no longer in
    // the margin.
    EXPECT_EQ (flat.getPixelAt (strip.cellBounds (3).toNearestInt().getCentreX(), 2).getARGB(), p.accent);
}

TEST_F (MusicControlsTest, StripNamesFollowKeyAndScheme)
{
    ChromaticStrip strip;
    strip.setNamingScheme (1);
    strip.setKeyIndex (5);
    EXPECT_EQ (strip.getNamingScheme(), 1);
    EXPECT_EQ (strip.getKeyIndex(), 5);
    EXPECT_EQ (pitchClassNameInKey (10, 1, 5), "Sib") << "F major spells the flats the strip shows";
}

//==============================================================================
TEST (BrightenColour, ScalesUntilTheBrightestChannelIsFull)
{
    struct Case { juce::uint32 in; float gain, alpha; juce::uint32 out; };
    // The gain is limited so that the brightest channel just reaches 255, which keeps the hue. In
    // the second row 0x80 allows only 255 / 128 = 1.99, and 0x60 becomes 191, or 0xBF. The alpha
    // argument, held between 0 and 1, replaces the input's alpha. Black has no channel to raise
    // and stays black.
    const Case cases[] = {
        { 0xFF402010, 2.0f, 1.0f, 0xFF804020 },
        { 0xFF806000, 10.0f, 1.0f, 0xFFFFBF00 },
        { 0x00402010, 2.0f, 0.5f, 0x80804020 },
        { 0xFF402010, 2.0f, 3.0f, 0xFF804020 },
        { 0xFF402010, 2.0f, -1.0f, 0x00804020 },
        { 0xFF000000, 5.0f, 1.0f, 0xFF000000 },
        { 0xFF804020, 0.5f, 1.0f, 0xFF402010 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (brightenColour (c.in, c.gain, c.alpha).getARGB()), hex (c.out)) << hex (c.in) << " x " << c.gain;
}
} // namespace
