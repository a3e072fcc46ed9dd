#pragma once

#include <juce_graphics/juce_graphics.h>

/*  SMuFL fonts are designed on the em: a five-line staff is one em tall and every glyph is
    drawn to that scale. juce::Font heights, however, span the face's ascent plus descent, which
    is about 4 em in Bravura and 2 em in Petaluma, so the same height gives glyphs of different
    sizes. These helpers size a music font by its em instead, from the face's own metrics. */

/** Ascent plus descent of the embedded music face, in ems ("Petaluma", else Bravura); read once
    from the font file's tables; 1 when the file cannot be read. */
float musicFontHeightInEms (const juce::String& name);

/** The music font (look/Fonts.h musicFont) scaled so that one em is emSize pixels. */
juce::Font musicFontForEm (float emSize, const juce::String& name);

/** Reads ascent + descent over units-per-em from an sfnt (TrueType/OpenType) file in memory:
    the 'hhea' ascender and descender (the metrics FreeType uses), the 'head' units per em.
    Returns 0 when the data is not a readable sfnt. */
float sfntHeightInEms (const void* data, size_t size);
