// Renders the keyboard widget in every look, both themes, at 88 and 25 keys, with C-E-G held,
// the sustain switch on and the pedal holding a low C, into PNG files to be looked at.

#include "widgets/music/KeyboardWidget.h"

#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardStyle.h"

#include <gtest/gtest.h>

namespace
{
juce::Image renderWidget (const KeyboardStyle& style, int theme, int low, int high, int width, int height)
{
    setThemeWithColour (theme, 0xFFFF5B5B);
    themePalette().glowEnabled = true;

    juce::MidiKeyboardState state;
    for (int note : { 48, 60, 64, 67 })
        state.noteOn (1, note, 1.0f);

    KeyboardWidget widget (state, [] { return true; }, [] (bool) {});
    widget.setBounds (0, 0, width, height);
    widget.setRange (low, high);
    widget.setKeyStyle (style.name);
    widget.setShowSustain (true);
    widget.setSustainFade (true);
    auto snapshot = makeMusicSnapshot ({ 48, 60, 64, 67 }, { 60, 64, 67 }, 0); // 48 sounds through the pedal
    widget.setMusicSnapshot (snapshot);
    widget.keyboard.hoverNote = 71;
    widget.tick();

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (themePalette().background));
    widget.paintEntireComponent (g, true);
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
        const int width = keys == 88 ? 1265 : 600, height = 200;
        juce::Image sheet (juce::Image::ARGB, width * 2 + 30, (height + 10) * 7 + 10, true);
        juce::Graphics sg (sheet);
        sg.fillAll (juce::Colours::grey);
        int row = 0;
        for (const auto& style : keyboardStyles())
        {
            for (int theme : { 0, 1 })
            {
                const auto image = renderWidget (style, theme, low, high, width, height);
                ASSERT_TRUE (image.isValid());
                sg.drawImageAt (image, 10 + theme * (width + 10), 10 + row * (height + 10));
                harmolux::test::savePng (image, "keyboard-" + style.name.removeCharacters (" ").toLowerCase() + "-"
                                                    + (theme == 0 ? "dark-" : "light-") + juce::String (keys) + ".png");
            }
            ++row;
        }
        harmolux::test::savePng (sheet, "keyboard-gallery-" + juce::String (keys) + ".png");
    }
    setThemeWithColour (0, 0xFFFF5B5B);
}
} // namespace
