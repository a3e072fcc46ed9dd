// Renders the keyboard widget in every look, both themes, at 88 and 25 keys, with C-E-G held,
// the sustain switch on and the pedal holding a low C, into PNG files to be looked at.

#include "widgets/music/KeyboardWidget.h"

#include "fx/SoftwareTargetBlit.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardStyle.h"

#include <gtest/gtest.h>

namespace
{
struct Rendered
{
    juce::Image image;
    juce::Rectangle<int> litKey, unlitKey; // E4 (held) and D4 (not), in the image
};

Rendered renderWidget (const KeyboardStyle& style, int theme, int low, int high, int width, int height)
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
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (themePalette().background));
        widget.paintEntireComponent (g, true);
    }
    const auto offset = widget.keyboard.getPosition().toFloat();
    return { image, (widget.keyboard.getRectangleForKey (64) + offset).getSmallestIntegerContainer(),
             (widget.keyboard.getRectangleForKey (62) + offset).getSmallestIntegerContainer() };
}

// Mean colour of the lower third of a key, where no black key covers a white one.
juce::Colour lowerKeyColour (const juce::Image& image, juce::Rectangle<int> key)
{
    const auto area = key.withTrimmedTop (key.getHeight() * 2 / 3).reduced (key.getWidth() / 4, 4);
    int r = 0, g = 0, b = 0, n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    return n == 0 ? juce::Colour() : juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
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
                const auto rendered = renderWidget (style, theme, low, high, width, height);
                const auto& image = rendered.image;
                ASSERT_TRUE (image.isValid());
                // The held E4 is drawn lit: unlike the D4 beside it, it leans to the red accent.
                const auto lit = lowerKeyColour (image, rendered.litKey);
                const auto unlit = lowerKeyColour (image, rendered.unlitKey);
                EXPECT_GT ((lit.getRed() - lit.getBlue()) - (unlit.getRed() - unlit.getBlue()), 30)
                    << style.name << ", theme " << theme << ", " << keys << " keys: lit " << lit.toDisplayString (false)
                    << ", unlit " << unlit.toDisplayString (false);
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

int countDifferingPixelsInGallery (const juce::Image& first, const juce::Image& second)
{
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (second, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differing += *reinterpret_cast<const juce::uint32*> (a.getPixelPointer (x, y))
                                 != *reinterpret_cast<const juce::uint32*> (b.getPixelPointer (x, y)) ? 1 : 0;
    return differing;
}

TEST (KeyboardGallery, DirectBlitsDrawWhatJuceBlitsDraw)
{
    // Key faces, glows and particle blocks drawn straight into the target's pixels must give
    // exactly the picture JUCE's own blits give, in every look with keys lit, sustained and hovered.
    // The reference switches the direct blend off rather than clipping to a path: a path clip
    // also changes how JUCE fills the shadows and edge rings, a few hundred pixels per look.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    loadEmbeddedFonts();
    for (const auto& style : keyboardStyles())
        for (int theme : { 0, 1 })
        {
            const auto direct = renderWidget (style, theme, 21, 108, 1265, 200).image;
            SoftwareTargetBlit::setEnabledForTesting (false);
            const auto reference = renderWidget (style, theme, 21, 108, 1265, 200).image;
            SoftwareTargetBlit::setEnabledForTesting (true);
            EXPECT_EQ (countDifferingPixelsInGallery (direct, reference), 0) << style.name << ", theme " << theme;
        }
    setThemeWithColour (0, 0xFFFF5B5B);
}
} // namespace
