#pragma once

#include "look/ThemePalette.h"
#include "theory/NoteNames.h"

#include <juce_graphics/juce_graphics.h>

/*  The theme colours the chord, circle, staff and pill widgets paint with, under the names their
    drawing code uses, read from the process-wide palette at paint time (so a theme switch shows
    on the next repaint). The palette keeps its own member names; this is the one place that
    says which member each ink is. */
namespace musicInk
{
inline juce::Colour background()    { return juce::Colour (themePalette().track); }           // canvas tone behind nodes
inline juce::Colour surface()       { return juce::Colour (themePalette().surface); }
inline juce::Colour panel()         { return juce::Colour (themePalette().panelBackground); }
inline juce::Colour hoverFill()     { return juce::Colour (themePalette().hover); }
inline juce::Colour divider()       { return juce::Colour (themePalette().divider); }
inline juce::Colour textPrimary()   { return juce::Colour (themePalette().text); }
inline juce::Colour textSecondary() { return juce::Colour (themePalette().textSecondary); }
inline juce::Colour textMuted()     { return juce::Colour (themePalette().textFaint); }
inline juce::Colour textHint()      { return juce::Colour (themePalette().textMuted); }
inline juce::Colour textDisabled()  { return juce::Colour (themePalette().iconFaint); }
inline juce::Colour accent()        { return juce::Colour (themePalette().accent); }
inline juce::uint32 textHintArgb()     { return themePalette().textMuted; }
inline juce::uint32 textDisabledArgb() { return themePalette().iconFaint; }
} // namespace musicInk

/** The naming scheme a widget names notes in: its own override when 0 or more (above 2 counts
    as 2), else the application's scheme. */
inline int widgetNamingScheme (int overrideScheme)
{
    return overrideScheme >= 0 ? juce::jmin (overrideScheme, 2) : noteNamingScheme();
}
