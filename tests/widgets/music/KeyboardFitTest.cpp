/*
 * Checks that the keys of a keyboard fit the width they are given, from the arithmetic up to
 * painted pixels. keyboardSpanInKeys measures a range in white-key widths, fitKeyboard turns a
 * range and a pixel width into a key width and the notes to show, and the widget tests read the
 * key rectangles that result. The painted test needs a display; it sets the theme, the lit note,
 * the size and the range before tick() and the paint.
 */
#include "widgets/music/KeyboardWidget.h"

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardGeometry.h"
#include "widgets/music/KeyboardRangeChoices.h"
#include "widgets/music/KeyboardStyle.h"

#include <gtest/gtest.h>

namespace
{
TEST (KeyboardFit, TheTopBlackKeysOverhangCountsInTheSpan)
{
    // C1..D#7: 44 white keys up to D7, and D#7 reaches past D7's end.
    EXPECT_EQ (whiteKeyCount (24, 99), 44);
    // A black key is 0.7 wide and D#7 starts 0.28 before D7 ends, which leaves 0.7 - 0.28 = 0.42
    // beyond it.
    EXPECT_NEAR (keyboardSpanInKeys (24, 99, 0.7f), 44.0 + 0.42, 1e-6); // D#7 ends 0.42 keys past D7
    EXPECT_GT (keyboardSpanInKeys (24, 99, 0.7f), 44.0);
    EXPECT_DOUBLE_EQ (keyboardSpanInKeys (21, 108, 0.7f), 52.0);
    EXPECT_DOUBLE_EQ (keyboardSpanInKeys (60, 60, 0.7f), 1.0);

    const auto fit = fitKeyboard (24, 99, 1000, 0.7f);
    EXPECT_EQ (fit.low, 24);
    EXPECT_EQ (fit.high, 99);
    // One pixel of the width is held back, so 999 px are shared by 44.42 keys, about 22.49 px for
    // a white key.
    EXPECT_NEAR (fit.keyWidth, 999.0 / keyboardSpanInKeys (24, 99, 0.7f), 1e-3);
}

TEST (KeyboardFit, ANarrowKeyboardShowsTheMiddleOfItsRangeAtTheFloorWidth)
{
    // 88 keys need 52 × 4 + 1 px; 150 px hold the middle of the range only.
    const auto fit = fitKeyboard (21, 108, 150, 0.7f);
    EXPECT_FLOAT_EQ (fit.keyWidth, juce::jmax (4.0f, (float) (149.0 / keyboardSpanInKeys (fit.low, fit.high, 0.7f))));
    // At the floor of 4 px, 149 px have room for at most 37.25 white-key widths.
    EXPECT_LE (keyboardSpanInKeys (fit.low, fit.high, 0.7f) * 4.0, 149.0);
    EXPECT_GT (fit.low, 21);
    EXPECT_LT (fit.high, 108);
    EXPECT_LE (std::abs ((fit.low - 21) - (108 - fit.high)), 1); // centred
}

// Every key's rectangle lies inside the keyboard, for every range the "Keys" menu offers.
TEST (KeyboardFit, NoKeyRunsOutOfItsFrame)
{
    juce::MidiKeyboardState state;
    KeyboardWidget widget (state, [] { return false; }, [] (bool) {});
    for (const auto& style : keyboardStyles())
    {
        widget.setKeyStyle (style.name);
        for (int width : { 1000, 640, 180, 60 })
        {
            widget.setBounds (0, 0, width, 160);
            for (const auto& [keys, defaultLow] : keyboardSizePresets())
                for (int low : startNoteChoicesFor (defaultLow, defaultLow + keys - 1))
                {
                    widget.setRange (low, low + keys - 1);
                    const auto& kb = widget.keyboard;
                    // The loop asks the keyboard for its range instead of using low, because a
                    // narrow width drops notes at the ends: 60 px cannot hold 88 keys at 4 px.
                    for (int note = kb.getRangeStart(); note <= kb.getRangeEnd(); ++note)
                    {
                        const auto r = kb.getRectangleForKey (note);
                        EXPECT_GE (r.getX(), 0.0f);
                        EXPECT_LE (r.getRight(), (float) kb.getWidth())
                            << style.name << ", " << width << " px, " << low << ".." << low + keys - 1 << ", key " << note;
                    }
                }
        }
    }
}

TEST (KeyboardFit, SeventySixKeysFromC1At1000Px)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    loadEmbeddedFonts();
    setThemeWithColour (0, 0xFFFF5B5B);
    juce::MidiKeyboardState state;
    state.noteOn (1, 99, 1.0f); // the top key, D#7, lit
    KeyboardWidget widget (state, [] { return false; }, [] (bool) {});
    widget.setBounds (0, 0, 1000, 160);
    widget.setRange (24, 99);
    widget.tick();

    juce::Image image (juce::Image::ARGB, 1000, 160, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (themePalette().background));
        widget.paintEntireComponent (g, true);
    }
    harmolux::test::savePng (image, "keyboard-76-keys-from-C1-1000px.png");

    // The lit top black key is drawn whole: its accent reaches its right edge inside the frame.
    const auto key = widget.keyboard.getRectangleForKey (99) + widget.keyboard.getPosition().toFloat();
    EXPECT_LE (key.getRight(), 1000.0f);
    const auto lit = widget.keyboard.keyColour (99);
    // Two pixels in from the right edge the sample is still on the key, in the part that would be
    // missing if the overhang were cut off.
    const auto pixel = image.getPixelAt ((int) key.getRight() - 2, (int) key.getCentreY());
    EXPECT_LT (std::abs (pixel.getHue() - lit.getHue()), 0.08f) << pixel.toDisplayString (true);
    // Channel 0 means all channels to JUCE's keyboard state.
    state.allNotesOff (0);
}
} // namespace
