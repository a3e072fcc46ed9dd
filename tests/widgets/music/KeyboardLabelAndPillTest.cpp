/*
 * Draws the keyboard into an image with no window and judges the result by its pixels. Each test
 * renders twice with one property changed between the two, then compares the area of a single key,
 * so anything else drawn there cancels out. The fixture loads the fonts and the theme first,
 * because the drawing depends on both, and fixes the key geometry.
 */
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"
#include "widgets/music/KeyboardStyle.h"
#include "widgets/music/VorlaKeyboardComponent.h"

#include <gtest/gtest.h>

namespace
{
// The colour scope has to outlive the paint call, and gives each render the same solid accent. The
// black fill leaves no transparent pixels to compare.
juce::Image render (VorlaKeyboardComponent& keyboard)
{
    juce::Image image (juce::Image::ARGB, keyboard.getWidth(), keyboard.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    ColourOverrideScope scope (false, 1.0f, AccentPaint::solid (AccentPaint::defaultColour));
    keyboard.paintEntireComponent (g, true);
    return image;
}

// The right and bottom edges are exclusive, and an empty area counts as the same.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

class KeyboardDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setThemeWithColour (0, 0xFFFF5B5B);
        keyboard.setAvailableRange (48, 72);
        keyboard.setKeyWidth (40.0f);
        // 48 to 72 holds 15 white keys, two octaves of 7 and the last C, at 40 px each, plus one
        // pixel: 601.
        keyboard.setBounds (0, 0, 15 * 40 + 1, 160);
    }

    juce::MidiKeyboardState state;
    VorlaKeyboardComponent keyboard { state, juce::KeyboardComponentBase::horizontalKeyboard };
};

TEST_F (KeyboardDrawingTest, ANoteLabelBentOntoACKeyHidesItsOctaveLabel)
{
    // B3 sounds with a label, bent up a semitone in shift mode: its label moves onto C4.
    keyboard.setShownNotes ({ 59 });
    keyboard.setNoteLabels ({ { 59, "B" } });
    keyboard.setBendMode (1);
    keyboard.setBend (1.0f);
    const auto withOctaves = render (keyboard);
    harmolux::test::savePng (withOctaves, "keyboard-bent-label-on-C.png");
    keyboard.showOctaves = false;
    const auto withoutOctaves = render (keyboard);

    const auto c4 = keyboard.getRectangleForKey (60).getSmallestIntegerContainer();
    EXPECT_TRUE (sameArea (withOctaves, withoutOctaves, c4)) << "an octave label was drawn under the bent note's label";
    // The C5 key, with no label on it, still shows its octave label.
    const auto c5 = keyboard.getRectangleForKey (72).getSmallestIntegerContainer();
    // Without this difference the check on C4 would prove nothing, since octave labels that were
    // never drawn would pass it too.
    EXPECT_FALSE (sameArea (withOctaves, withoutOctaves, c5));
}

TEST_F (KeyboardDrawingTest, NeonGlidePillStandsOutOnItsOwnLitKey)
{
    // The style is found by its render mode, so the test does not depend on its name or its place
    // in the list.
    for (const auto& style : keyboardStyles())
        if (style.mode() == KeyboardRenderMode::Neon)
            keyboard.setStyle (style);
    ASSERT_TRUE (keyboard.isNeon());
    keyboard.setShownNotes ({ 62 });
    keyboard.setBendMode (0);
    const auto key = keyboard.getRectangleForKey (62).getSmallestIntegerContainer();
    const auto lit = keyboard.litColour (62);
    auto contrastingPixels = [&] (const juce::Image& image)
    {
        int n = 0;
        for (int y = key.getY() + key.getHeight() / 2; y < key.getBottom(); ++y)
            for (int x = key.getX(); x < key.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getBrightness() - lit.getBrightness()) > 0.3f)
                    ++n;
            }
        return n;
    };
    // The key's own shading may already differ from the lit colour by more than 0.3 in brightness.
    // Those pixels are counted first, so that only the ones the pill adds are judged.
    const int withoutPill = contrastingPixels (render (keyboard));
    keyboard.setBend (0.05f); // the pill sits almost on D4's own centre, in D4's own colour
    const auto image = render (keyboard);
    harmolux::test::savePng (image, "keyboard-neon-glide-pill.png");

    // The pill's outline shows against the lit key.
    EXPECT_GT (contrastingPixels (image) - withoutPill, 10);
}
} // namespace
