// Renders the keyboard in every look, both themes, at 88 and 25 keys, with C-E-G held and the
// pedal holding a low C, into PNG files to be looked at.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardStyle.h"

#include <gtest/gtest.h>

namespace
{
juce::Image renderKeyboard (const KeyboardStyle& style, int theme, int low, int high, int width, int height, bool glow)
{
    setThemeWithColour (theme, 0xFFFF5B5B);
    themePalette().glowEnabled = glow;

    juce::MidiKeyboardState state;
    for (int note : { 48, 60, 64, 67 })
        state.noteOn (1, note, 1.0f);

    VorlaKeyboardComponent keyboard (state, juce::KeyboardComponentBase::horizontalKeyboard);
    keyboard.frameTimer.stopTimer();
    keyboard.externallyDriven = true;
    keyboard.setAvailableRange (low, high);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setStyle (style);
    keyboard.sustainFade = true;
    keyboard.setHeldNotes ({ 60, 64, 67 }); // 48 sounds only through the pedal
    keyboard.setBounds (0, 0, width, height);
    int whites = 0;
    for (int n = low; n <= high; ++n)
        whites += ((0x54A >> (n % 12)) & 1) == 0 ? 1 : 0;
    keyboard.setKeyWidth (juce::jmax ((float) (width - 1) / (float) whites, 4.0f));
    keyboard.hoverNote = 71;

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (themePalette().background));
    keyboard.paintEntireComponent (g, true);
    return image;
}

TEST (KeyboardGallery, EveryStyleInBothThemesAt88And25Keys)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    loadEmbeddedFonts();

    for (int keys : { 88, 25 })
    {
        const int low = keys == 88 ? 21 : 48, high = keys == 88 ? 108 : 72;
        const int width = keys == 88 ? 1265 : 600, height = 160;
        juce::Image sheet (juce::Image::ARGB, width * 2 + 30, (height + 10) * 7 + 10, true);
        juce::Graphics sg (sheet);
        sg.fillAll (juce::Colours::grey);
        int row = 0;
        for (const auto& style : keyboardStyles())
        {
            for (int theme : { 0, 1 })
            {
                const auto image = renderKeyboard (style, theme, low, high, width, height, true);
                // The lit keys are drawn in the accent and the pedal-held C is paler.
                EXPECT_TRUE (image.isValid());
                sg.drawImageAt (image, 10 + theme * (width + 10), 10 + row * (height + 10));
                harmolux::test::savePng (image, "keyboard-" + style.name.removeCharacters (" ").toLowerCase() + "-"
                                                    + (theme == 0 ? "dark-" : "light-") + juce::String (keys) + ".png");
            }
            ++row;
        }
        harmolux::test::savePng (sheet, "keyboard-gallery-" + juce::String (keys) + ".png");
    }
    setThemeWithColour (0, 0xFFFF5B5B);
    themePalette().glowEnabled = true;
}
} // namespace
