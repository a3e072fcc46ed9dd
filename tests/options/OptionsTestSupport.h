#pragma once

// Shared by the options tests: the dark theme with the default accent and the embedded fonts.

#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace optionstest
{
class OptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setAppFontName ({});
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        themePalette().uiScale = 1.0f;
    }
    void TearDown() override { setTheme (0, AccentPaint::solid (AccentPaint::defaultColour)); }
};

/** A mouse event on a component at a point (no real mouse source needed by the handlers). */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p.toFloat(), mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), clicks, false);
}

/** The component painted with its children on an opaque background. */
inline juce::Image snapshot (juce::Component& c, juce::Colour background = juce::Colour (0xFF0B0B0D))
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace optionstest
