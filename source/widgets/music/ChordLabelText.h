#pragma once

#include "theory/ChordTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  The texts a chord name widget shows and the text-fitting rules its painting uses. */

/** Display modes of the chord name widget. */
namespace ChordLabelMode
{
enum : int
{
    symbol = 0,
    numeral = 1,
    both = 2,
    symbolAndAlternates = 3
};
} // namespace ChordLabelMode

/** "Chord symbol", "Roman numeral", "Both", "Symbol + alternates", in mode order. */
juce::StringArray chordLabelModeNames();

/** What the widget shows for one chord. */
struct ChordLabelTexts
{
    juce::String symbol;         // empty without a chord
    juce::String numeral;        // empty without a chord
    juce::StringArray alternates; // only in mode 3: names of the other readings

    bool operator== (const ChordLabelTexts& other) const
    {
        return symbol == other.symbol && numeral == other.numeral && alternates == other.alternates;
    }
    bool operator!= (const ChordLabelTexts& other) const { return ! operator== (other); }
};

/** Symbol in the scheme and key, numeral relative to the key's tonic (C major when the key is
    −1), and in mode 3 the names of the other readings of the notes. */
ChordLabelTexts chordLabelTexts (const ChordResult& chord, const std::vector<int>& notes, int mode, int scheme,
                                 int keyIndex);

/** The size at which the text fits maxWidth: the wanted size (clamped to 0.1..10000), scaled
    down by maxWidth ÷ measured width when wider; never larger than wanted. */
float fitFontSize (const juce::Font& font, const juce::String& text, float wanted, float maxWidth);

/** The rectangle a single line of text covers inside an area: its measured width rounded up
    and the font height rounded up (both at least 1), centred horizontally; at the bottom or top
    of the area for those justifications, else centred vertically. */
juce::Rectangle<int> textBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                 juce::Justification justification);

/** Row rectangles of the alternates list of mode 3, below `top` in a W × H widget: one row per
    name, or one row when there is none; row height max((H − top) ÷ rows, 1), each row clipped
    to the height that is left. */
std::vector<juce::Rectangle<int>> alternateRowBounds (int width, int height, int top, int rowCount);
