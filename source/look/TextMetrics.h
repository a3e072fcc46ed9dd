#pragma once

#include <juce_graphics/juce_graphics.h>

/** Width of the union of the glyph boxes of a text laid out on one line in a font (0 for an
    empty text). This is what buttons and pill rows measure their labels with. */
float glyphRunWidth (const juce::Font& font, const juce::String& text);

/** The same width rounded to whole pixels, as the bars lay out their items. */
inline int glyphRunPixels (const juce::Font& font, const juce::String& text)
{
    return juce::roundToInt (glyphRunWidth (font, text));
}
