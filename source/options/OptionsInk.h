#pragma once

#include "look/ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

/*  The palette as the options windows paint with it. The panel frame addresses the process-wide
    ThemePalette by slot (its 42 four-byte members in declaration order); the chord label editor
    and the gradient editor use role names. Both read the palette at every call, so a theme
    change shows at the next paint. Message thread only. */
namespace optionsInk
{
/** The colour in palette slot `slot` (0..41); transparent for a slot that holds no colour. */
juce::Colour slot (int slot);

// Role names of the editors, mapped onto the palette's members.
inline juce::Colour accent()        { return juce::Colour (themePalette().accent); }
inline juce::Colour text()          { return juce::Colour (themePalette().text); }
inline juce::Colour textSecondary() { return juce::Colour (themePalette().textSecondary); }
inline juce::Colour textTertiary()  { return juce::Colour (themePalette().textMuted); }
inline juce::Colour textDim()       { return juce::Colour (themePalette().textFaint); }
inline juce::Colour textMuted()     { return juce::Colour (themePalette().iconFaint); }
inline juce::Colour panelFill()     { return juce::Colour (themePalette().track); }
inline juce::Colour cardFill()      { return juce::Colour (themePalette().popupBackground); }
inline juce::Colour fieldFill()     { return juce::Colour (themePalette().windowBackground); }
inline juce::Colour controlFill()   { return juce::Colour (themePalette().surface); }
inline juce::Colour hoverFill()     { return juce::Colour (themePalette().hover); }
inline juce::Colour popupFill()     { return juce::Colour (themePalette().panelBackground); }
inline juce::Colour inputFill()     { return juce::Colour (themePalette().inputBackground); }
inline juce::Colour inputBorder()   { return juce::Colour (themePalette().controlBorder); }
inline juce::Colour border()        { return juce::Colour (themePalette().outline); }
inline juce::Colour borderStrong()  { return juce::Colour (themePalette().outlineStrong); }
inline juce::Colour divider()       { return juce::Colour (themePalette().divider); }
/** The accent laid over the card colour: 16 % over 0xFF161619 (dark), 22 % over 0xFFE0E0E6 (light). */
juce::Colour accentTint();
/** Each channel c becomes 255 - (255 - c) / (1 + amount); alpha kept. */
juce::Colour brighten (juce::Colour colour, float amount);
} // namespace optionsInk
