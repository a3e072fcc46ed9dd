#pragma once

// Shared by the music widget tests: a fixture that starts from the dark theme with the default
// accent and the embedded fonts, and helpers that paint widgets the way their canvas frame does.

#include "canvas/VizWidget.h"
#include "support/PaintWidget.h"
#include "look/ColourOverride.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "theory/NoteNames.h"
#include "theory/MusicSnapshot.h"

#include <gtest/gtest.h>

namespace musictest
{
inline void resetLook (int mode = 0)
{
    clearColourOverride();
    setAppFontName ({});
    setNoteFontName ({});
    setNoteNamingScheme (0);
    setTheme (mode, AccentPaint::solid (AccentPaint::defaultColour));
    themePalette().glowEnabled = true;
    themePalette().glowAmount = 1.0f;
}

class MusicWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        resetLook();
    }
    void TearDown() override { resetLook(); }
};

using harmolux::test::paintWidget;

/** The widget alone on the canvas background colour. */
inline juce::Image renderWidget (VizWidget& widget)
{
    juce::Image image (juce::Image::ARGB, std::max (1, widget.getWidth()), std::max (1, widget.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (themePalette().track));
    paintWidget (g, widget);
    return image;
}

/** Pixels that differ between two pictures of a widget and lie outside the area it repainted:
    each one a change the repaint would have left off the screen. */
inline int changedPixelsOutside (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area)
{
    int outside = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            if (! area.contains (x, y) && after.getPixelAt (x, y) != before.getPixelAt (x, y))
                ++outside;
    return outside;
}

/** Counts pixels whose colour is within a small distance of the given one. */
inline int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 24)
{
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

inline MusicSnapshot snapshotOf (std::vector<int> notes)
{
    return makeMusicSnapshot (notes, notes, 0);
}
} // namespace musictest
