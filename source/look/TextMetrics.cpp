/*
 * Turns a label into glyphs to find its drawn width.
 */
#include "look/TextMetrics.h"

float glyphRunWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 covers every glyph; true includes whitespace.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
