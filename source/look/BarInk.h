#pragma once

#include "look/ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

/*  The theme colours the status bar and its controls paint with, under the names their drawing
    code uses, read from the process-wide palette at paint time so that a theme switch shows on
    the next repaint. The palette keeps its own member names; this is the one place that says
    which member each ink is. */
namespace barInk
{
inline juce::Colour barBackground()   { return juce::Colour (themePalette().barBackground); }
inline juce::Colour divider()         { return juce::Colour (themePalette().divider); }
inline juce::Colour stripBackground() { return juce::Colour (themePalette().track); }
inline juce::Colour separator()       { return juce::Colour (themePalette().dividerStrong); }
inline juce::Colour fieldBackground() { return juce::Colour (themePalette().inputBackground); }
inline juce::Colour outline()         { return juce::Colour (themePalette().controlBorder); }
inline juce::Colour pressed()         { return juce::Colour (themePalette().controlHover); }
inline juce::Colour textPrimary()     { return juce::Colour (themePalette().text); }
inline juce::Colour textSecondary()   { return juce::Colour (themePalette().textSecondary); }
inline juce::Colour textMuted()       { return juce::Colour (themePalette().textFaint); }
inline juce::Colour textHint()        { return juce::Colour (themePalette().textMuted); }
inline juce::Colour textDisabled()    { return juce::Colour (themePalette().iconFaint); }
inline juce::Colour accent()          { return juce::Colour (themePalette().accent); }
} // namespace barInk
